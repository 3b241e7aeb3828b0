// SHA-256 and Base64 through OpenSSL's libcrypto.
#include "util/encoding.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <vector>

namespace brindlex {

// Hashes bytes and turns them into hex or Base64 text, with sha256_hex feeding the digest to
// hex_lower and the URL-safe form rewriting the standard one.
std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes) {
    std::array<std::uint8_t, 32> digest{};
    ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

std::string hex_lower(const unsigned char* bytes, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        // The high four bits go first, so byte 0x0A gives "0a" and each byte takes two digits.
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    auto digest = sha256_digest(bytes);
    return hex_lower(digest.data(), digest.size());
}

std::string base64_standard(std::string_view bytes) {
    // Every started group of three bytes takes four characters: 4 bytes need 8. The extra one
    // holds the NUL that EVP_EncodeBlock writes, which its returned length leaves out.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    int n = ::EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

std::string base64_url_unpadded(std::string_view bytes) {
    std::string text = base64_standard(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

}  // namespace brindlex
