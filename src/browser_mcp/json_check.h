// Checking that a text is exactly one JSON value without building it: a screenshot answer
// (about 3 MB, nearly all of it one Base64 string) passes each hop of the browser tools as text.
#pragma once

#include <string_view>

namespace brindlex {

// True when the text is one JSON value (RFC 8259 grammar), white space allowed around it.
// The bytes must already be known to be UTF-8.
bool is_one_json_value(std::string_view text);

}  // namespace brindlex
