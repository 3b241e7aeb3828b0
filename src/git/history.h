// Read-only views of changes and history: the diff of a file or of the whole tree (new files
// as additions), one commit as header + separator + patch, and the recent log.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/result.h"

namespace brindlex::git {

inline constexpr const char* kShowSeparator = "---BRINDLEX---";

struct GitCommit {
    std::string sha, short_sha, author, date, subject, refs;
    bool pushed = false;
};
nlohmann::ordered_json to_json(const GitCommit& commit);

Result<std::string> git_diff(const std::string& cwd, const std::optional<std::string>& path, bool staged,
                             bool untracked);
Result<std::string> git_show(const std::string& cwd, const std::string& sha);
Result<std::vector<GitCommit>> git_log(const std::string& cwd, std::uint32_t limit);

// One 0x1E-ended piece of the log format; nothing for a piece with fewer than six fields.
std::optional<GitCommit> parse_log_record(std::string_view piece, bool has_remote,
                                          const std::set<std::string, std::less<>>& unpushed);

}  // namespace brindlex::git
