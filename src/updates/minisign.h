// Minisign signatures (Ed25519; the prehashed "ED" form over BLAKE2b-512 and the legacy "Ed"
// form) as the update server publishes them: the key and the signature file, each Base64 of
// the whole minisign file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace brindlex {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

Result<MinisignKey> parse_minisign_key(std::string_view base64_file);
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// Checks the signature over `data`, then the global signature over the trusted comment.
Result<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature, std::string_view data);

// The value of the first tab-separated "version:" field of a trusted comment.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace brindlex
