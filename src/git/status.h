// The repository state of a folder: the records `GitStatus` and `GitFileChange`, the blocking
// read behind `git_status` (also used by the commands that change the working tree and by the
// push), and the pieces of it: the branch line, the numstat maps and the GitHub address rule.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace brindlex::git {

struct GitFileChange {
    std::string path;
    std::optional<std::string> orig_path;
    char x = ' ';
    char y = ' ';
    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::int64_t staged_added = 0;
    std::int64_t staged_removed = 0;
};

struct GitStatus {
    bool is_repo = false;
    std::optional<std::string> root;
    std::optional<std::string> branch;
    bool detached = false;
    std::optional<std::string> upstream;
    std::int64_t ahead = 0;
    std::int64_t behind = 0;
    bool no_commits = false;
    std::optional<std::string> remote_url;
    std::optional<std::string> github;
    std::vector<GitFileChange> files;
    std::int64_t stash_count = 0;
    bool is_worktree = false;
};

nlohmann::ordered_json to_json(const GitFileChange& change);
nlohmann::ordered_json to_json(const GitStatus& status);

// Fills branch, detached, upstream, ahead, behind and noCommits from the rest of a "## " line.
void parse_branch_line(std::string_view rest, GitStatus& status);
// `git status --porcelain=v1 -z -b --untracked-files=all` into the branch fields and `files`
// (untracked folders such as nested repositories are dropped).
void parse_porcelain(std::string_view output, GitStatus& status);

using Numstat = std::map<std::string, std::pair<std::int64_t, std::int64_t>, std::less<>>;
// `git diff --numstat -z --no-renames` output: path → (added, removed); "-" counts 0.
Numstat parse_numstat(std::string_view output);
Numstat read_numstat(const std::string& folder, bool cached);

// The pathspecs of a worktree walk in parts, from the names at the repository's top: up to
// `parts` groups split on the byte after the prefix all names share (.git passed over), plus one
// for every path beside them. Together they name each path exactly once; nothing for fewer than two names.
std::vector<std::vector<std::string>> worktree_walk_pathspecs(const std::vector<std::string>& names, std::size_t parts);

// Lines of an untracked regular file under 2,000,000 bytes that is UTF-8 text; else 0.
std::int64_t untracked_line_count(const std::string& path);

// "owner/repo" for a GitHub address (SSH short form, https, ssh://, http), else nothing.
std::optional<std::string> github_repo_from_remote(std::string_view address);

// The folder's state; fails only when git cannot run, refuses a repository owned by someone
// else, or `git status` itself fails.
Result<GitStatus> read_git_status(const std::string& folder);

}  // namespace brindlex::git
