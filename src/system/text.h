// Cutting text by characters, not bytes (the tool probes keep at most 160 of them).
#pragma once

#include <cstddef>
#include <string_view>

namespace brindlex {

// The first `count` characters (code points) of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace brindlex
