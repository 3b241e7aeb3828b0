// Text helpers of the git module.
#include "git/text.h"

#include <charconv>

namespace brindlex::git {

// The one-character view points at the parameter, which outlives the call; the returned pieces
// refer only to `text`.
std::vector<std::string_view> split(std::string_view text, char separator) {
    return split_on(text, std::string_view(&separator, 1));
}

// Empty text gives one empty piece. The separator must not be empty: `start` would never advance
// and the loop would not end.
std::vector<std::string_view> split_on(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Only a carriage return before a line feed goes; an unterminated last line keeps its own.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

std::int64_t parse_i64(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // std::from_chars takes a minus but no plus, so without this check "+-5" would read as -5.
        if (!text.empty() && text.front() == '-') return 0;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "12a", a lone "-" and an overflowing number all give 0.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

std::string_view cut_utf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // `text[end]` is the first byte dropped. For "aé" (three bytes) and limit 2 it is a
    // continuation byte, so the cut moves back to 1 and leaves "a".
    std::size_t end = limit;
    // Step back over continuation bytes so the cut never falls inside a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace brindlex::git
