// The update manifest (latest.json): the offered version and, for this platform, where the
// archive is and its signature.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "updates/semver.h"

namespace brindlex {

inline constexpr const char* kInvalidManifest = "Could not fetch a valid release JSON from the remote";

struct Release {
    std::string version;  // as the manifest writes it
    std::string url;
    std::string signature;
};

// The release when it is newer than `running`, nothing when it is not.
Result<std::optional<Release>> read_manifest(std::string_view body, const SemVer& running,
                                             std::string_view platform_key);

}  // namespace brindlex
