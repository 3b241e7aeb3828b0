// SHA-256 digests, lower-case hex and Base64 texts (standard with padding, and URL-safe without)
// of bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindlex {

std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes);
std::string hex_lower(const unsigned char* bytes, std::size_t size);
// The SHA-256 digest as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);
std::string base64_standard(std::string_view bytes);
std::string base64_url_unpadded(std::string_view bytes);

}  // namespace brindlex
