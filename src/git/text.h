// Small text helpers for reading git's and gh's output: splitting, prefixes, lines, numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindlex::git {

inline bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
inline bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Every piece between separators, empty pieces included ("a,,b," → a, "", b, "").
std::vector<std::string_view> split(std::string_view text, char separator);
std::vector<std::string_view> split_on(std::string_view text, std::string_view separator);

// Lines ended by a line feed (a carriage return before it removed); no empty entry after a
// final line feed.
std::vector<std::string_view> lines_of(std::string_view text);

// A signed decimal 64-bit number with an optional "+" or "-"; anything else gives 0.
std::int64_t parse_i64(std::string_view text);

// The text cut to at most `limit` bytes, ending on a UTF-8 character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t limit);

}  // namespace brindlex::git
