// Version-4 UUIDs: 16 random bytes from libcrypto with the version and variant bits set.
#include "util/uuid.h"

#include <openssl/rand.h>

#include <array>

namespace brindlex {

// Writes random bytes as hexadecimal text; when the random source fails, the caller gets an error
// and no identifier.
Result<std::string> random_uuid(bool hyphens) {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return fail("The system's random source failed");
    // The high digit becomes 4: 0xAB turns into 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top bits become 10: 0xFF turns into 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Gives digit groups of 8-4-4-4-12.
        if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out.push_back('-');
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace brindlex
