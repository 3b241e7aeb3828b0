// The secret store: one secret per (service, account), kept by the user's keyring in its
// default collection. Nothing is ever written anywhere else when the keyring cannot take it.
#pragma once

#include <optional>
#include <string>

#include "lib/result.h"

namespace brindlex::platform::secrets {

struct Key {
    std::string service;
    std::string account;
};

// The stored bytes, or nothing when none is stored. Fails when the keyring cannot be reached,
// has no default collection, or it is locked.
Result<std::optional<std::string>> read(const Key& key);
// Adds the secret or replaces the one stored under the key.
Result<void> store(const Key& key, const std::string& secret);
// Removes it; fails if one is still stored afterwards. Nothing stored is not a failure.
Result<void> remove(const Key& key);

// The store as a sentence names it after "in": "Keychain" on the Mac, "the system keyring" here.
const char* store_name();

}  // namespace brindlex::platform::secrets
