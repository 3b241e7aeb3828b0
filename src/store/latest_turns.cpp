// Cutting a transcript's latest turns out of its text: one pass over the bytes that follows
// strings and bracket nesting, noting where each top-level element begins and ends.
#include "store/latest_turns.h"

#include <cstring>

#include "store/store.h"

namespace brindlex::store {
namespace {

constexpr std::string_view kUnreadable = "Unrecognized transcript format";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The offset just past the string whose opening quote is at `quote`, or npos when the text ends
// inside it. A quote ends the string unless an odd number of backslashes stands before it.
std::size_t past_string(std::string_view text, std::size_t quote) {
    std::size_t at = quote + 1;
    for (;;) {
        const void* found = std::memchr(text.data() + at, '"', text.size() - at);
        if (!found) return std::string_view::npos;
        std::size_t end = static_cast<const char*>(found) - text.data();
        std::size_t slashes = 0;
        while (end - slashes > quote + 1 && text[end - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) return end + 1;
        at = end + 1;
    }
}

}  // namespace

Result<std::vector<ElementSpan>> array_elements(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && is_space(text[at])) ++at;
    if (at == text.size() || text[at] != '[') return fail(std::string(kUnreadable));
    ++at;
    std::vector<ElementSpan> elements;
    std::vector<char> open;     // the brackets open inside the current element
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t begin = kNone;  // where the current element began
    std::size_t last = 0;       // just past the element's last non-space byte
    bool closed = false;        // the element is a string, object or array that has ended
    bool expect_value = false;  // after a comma: an element must follow
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (is_space(c)) continue;
        if (open.empty() && (c == ',' || c == ']')) {
            if (begin != kNone) elements.push_back({begin, last});
            else if (c == ',' || expect_value) return fail(std::string(kUnreadable));
            begin = kNone;
            closed = false;
            if (c == ']') {
                for (++at; at < text.size(); ++at)
                    if (!is_space(text[at])) return fail(std::string(kUnreadable));
                return elements;
            }
            expect_value = true;
            continue;
        }
        // Anything after a finished element but a comma ("[{} {}]") is not an array of them.
        if (closed) return fail(std::string(kUnreadable));
        if (begin == kNone) {
            begin = at;
            expect_value = false;
        }
        switch (c) {
            case '"': {
                std::size_t end = past_string(text, at);
                if (end == std::string_view::npos) return fail(std::string(kUnreadable));
                at = end - 1;
                closed = open.empty();
                break;
            }
            case '{': open.push_back('}'); break;
            case '[': open.push_back(']'); break;
            case '}':
            case ']':
                if (open.empty() || open.back() != c) return fail(std::string(kUnreadable));
                open.pop_back();
                closed = open.empty();
                break;
            default: break;
        }
        last = at + 1;
    }
    return fail(std::string(kUnreadable));  // the text ends inside the array
}

Result<std::optional<LatestTurns>> store_read_latest(std::string_view key, std::size_t count) {
    if (key.substr(0, 8) != "threads/") return fail("bad store key " + std::string(key));
    auto text = TRY(store_read(key));
    if (!text) return std::optional<LatestTurns>();
    auto elements = TRY(array_elements(*text));
    std::size_t first = elements.size() > count ? elements.size() - count : 0;
    std::string turns = "[";
    for (std::size_t i = first; i < elements.size(); ++i) {
        if (i > first) turns += ',';
        turns.append(*text, elements[i].begin, elements[i].end - elements[i].begin);
    }
    turns += ']';
    return std::optional<LatestTurns>(LatestTurns{std::move(turns), elements.size()});
}

}  // namespace brindlex::store
