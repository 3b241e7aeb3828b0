// Paths inside a repository: the check every path from the interface passes before git sees
// it, and the runner that hands paths to git only as literal pathspecs on standard input.
#pragma once

#include <string>
#include <vector>

#include "lib/result.h"

namespace brindlex::git {

inline constexpr const char* kChooseRepoFile = "Choose a file in this repository";
inline constexpr const char* kOpenNested = "Open the nested repository to change it";

// Accepts a relative path of ordinary names inside the repository, outside git's metadata,
// linked folders and nested repositories; the path need not exist.
Result<void> check_repo_path(const std::string& root, const std::string& path);

// git --literal-pathspecs ARGS --pathspec-from-file=- --pathspec-file-nul, every path checked
// first and written to standard input followed by a NUL. No paths: nothing runs.
Result<void> run_git_with_pathspecs(const std::string& root, const std::vector<std::string>& args,
                                    const std::vector<std::string>& paths);

// Nothing at root/path, looked up without following a link.
bool nothing_at(const std::string& root, const std::string& path);

}  // namespace brindlex::git
