// Character cuts of valid UTF-8 text.
#include "system/text.h"

#include <cstdint>

namespace brindlex {

std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t taken = 0; taken < count && i < text.size(); ++taken) {
        // Skip the lead byte and its continuation bytes.
        ++i;
        while (i < text.size() && (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

}  // namespace brindlex
