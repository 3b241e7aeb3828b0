// Branches: the list for the branch switcher, switching (local, new, or the local counterpart
// of a remote-tracking branch), and the summary of what the current branch adds.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace brindlex::git {

struct GitBranch {
    std::string name;
    bool remote = false;
    bool current = false;
    std::optional<std::string> upstream;
    std::string date, subject;
};
nlohmann::ordered_json to_json(const GitBranch& branch);

struct BranchSummary {
    std::optional<std::string> base;
    std::string log, stat, diff;
};
nlohmann::ordered_json to_json(const BranchSummary& summary);

inline constexpr std::size_t kSummaryDiffLimit = 60'000;
inline constexpr std::string_view kDiffCutMarker = "\n\xE2\x80\xA6 (diff truncated)";

// One for-each-ref line; nothing for a line that names no branch (remote HEADs included).
std::optional<GitBranch> parse_branch_record(std::string_view line);

Result<std::vector<GitBranch>> git_branches(const std::string& cwd);
Result<void> git_checkout(const std::string& cwd, const std::string& branch, bool create, bool remote);
BranchSummary git_branch_summary(const std::string& cwd);

// The diff cut to the limit on a character boundary, with the marker, when it is longer.
std::string cut_summary_diff(std::string diff);

}  // namespace brindlex::git
