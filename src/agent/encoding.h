// SHA-256 digests and Base64 texts (standard with padding, and URL-safe without) of bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindlex {

std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes);
std::string base64_standard(std::string_view bytes);
std::string base64_url_unpadded(std::string_view bytes);

}  // namespace brindlex
