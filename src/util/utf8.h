// UTF-8 checks and repair for text that comes from outside (child output, stored files), and cuts
// by characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlex {

// True when the bytes are well-formed UTF-8 (NUL bytes included, surrogates and overlongs not).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one per maximal subpart.
std::string utf8_lossy(std::string_view bytes);

// The number of bytes at the end that begin a UTF-8 sequence which is cut off (incomplete but
// not invalid): 0 to 3.
std::size_t incomplete_utf8_tail(std::string_view bytes);

// The text without leading and trailing Unicode white space (White_Space property).
std::string_view trim_whitespace(std::string_view text);

// The text with the ASCII letters A to Z lowered; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// The first `count` characters (code points) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace brindlex
