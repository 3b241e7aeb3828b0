// Hand-written: GLib's g_utf8_make_valid replaces byte by byte and g_utf8_validate refuses NUL,
// while the texts here need the Unicode "maximal subpart" replacement and NUL kept as text; and
// g_utf8_get_char_validated calls an overlong or surrogate prefix "incomplete", and such bytes
// must not be held back as a cut sequence.
#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace brindlex {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Lead {
    int length;              // 0 for a byte that cannot start a sequence
    std::uint8_t low, high;  // allowed range of the second byte
};

Lead lead_of(std::uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Length of the well-formed sequence at i (> 0), or minus the length of the maximal ill-formed
// subpart to replace (< 0).
int sequence_at(std::string_view s, std::size_t i) {
    auto b = static_cast<std::uint8_t>(s[i]);
    if (b < 0x80) return 1;
    Lead lead = lead_of(b);
    if (lead.length == 0) return -1;
    for (int k = 1; k < lead.length; ++k) {
        if (i + k >= s.size()) return -k;
        auto c = static_cast<std::uint8_t>(s[i + k]);
        bool ok = k == 1 ? (c >= lead.low && c <= lead.high) : (c >= 0x80 && c <= 0xBF);
        if (!ok) return -k;
    }
    return lead.length;
}

// Decodes one code point of valid UTF-8 starting at i.
char32_t decode_at(std::string_view s, std::size_t i, int length) {
    auto b = [&](int k) { return static_cast<char32_t>(static_cast<std::uint8_t>(s[i + k])); };
    switch (length) {
        case 1:
            return b(0);
        case 2:
            return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // Mostly ASCII: eight bytes at a time while none has its top bit set.
        while (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= bytes.size()) break;
        int n = sequence_at(bytes, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t incomplete_utf8_tail(std::string_view bytes) {
    for (std::size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
        std::size_t start = bytes.size() - k;
        // Cut: the lead wants more than the k bytes left, and all of those that follow it fit.
        int wanted = lead_of(static_cast<std::uint8_t>(bytes[start])).length;
        if (wanted > static_cast<int>(k) && sequence_at(bytes, start) == -static_cast<int>(k)) return k;
    }
    return 0;
}

std::string utf8_lossy(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        int n = sequence_at(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out.append(kReplacement);
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

std::string_view trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        int n = sequence_at(text, begin);
        if (n <= 0 || !is_white_space(decode_at(text, begin, n))) break;
        begin += static_cast<std::size_t>(n);
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        int n = sequence_at(text, start);
        if (n <= 0 || start + static_cast<std::size_t>(n) != end || !is_white_space(decode_at(text, start, n))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t taken = 0; taken < count && i < text.size(); ++taken) {
        // Skip the lead byte and its continuation bytes.
        ++i;
        while (i < text.size() && (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<std::uint8_t>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

}  // namespace brindlex
