// Semantic versions (semver.org 2.0.0): parsing, precedence and exact equality.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlex {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // pre-release identifiers
    std::string build;             // build metadata, ignored by precedence
};

std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0, >0 by precedence: pre-releases order below their release; build metadata is ignored.
int compare_semver(const SemVer& a, const SemVer& b);

// Equal including pre-release and build parts.
bool same_semver(const SemVer& a, const SemVer& b);

}  // namespace brindlex
