// Reading project and report files whole, with the size limit every electrical read shares.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "lib/result.h"

namespace brindlex::ee {

inline constexpr std::uint64_t kReadLimit = 64ull * 1024 * 1024;

// The file's bytes: a regular file of at most 64 MiB, opened without following a final link
// and without blocking on special files.
Result<std::string> read_file_limited(const std::string& path);

// folder/name read as above and parsed as JSON; nothing when either step fails.
std::optional<nlohmann::json> read_json_file_in(const std::string& folder, const std::string& name);

}  // namespace brindlex::ee
