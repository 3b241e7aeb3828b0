// UTF-8 checks and repair for text that comes from outside (child output, stored files), cuts by
// characters and the control characters a name or path may not hold.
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

// True when the text holds a control character: U+0000 to U+001F, U+007F or U+0080 to U+009F
// (C0, DEL and C1). C1 controls are the two-byte sequences C2 80 to C2 9F; the other bytes are
// taken one by one, so the text need not be valid UTF-8.
bool has_control_character(std::string_view text);

}  // namespace brindlex
