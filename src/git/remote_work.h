// Commands that record work and move it between the working tree, the stash, worktrees and the
// remotes: commit, push, stash, init, fetch, pull, clone, worktree add and remove. Text that
// may begin with "-" always follows git's end-of-options marker or is a full refspec.
#pragma once

#include <optional>
#include <string>

#include "lib/result.h"

namespace brindlex::git {

Result<std::string> git_commit(const std::string& cwd, const std::string& message, bool amend);
// Standard output followed by standard error on success; git's standard error unchanged on failure.
Result<std::string> git_push(const std::string& cwd);

Result<std::string> git_stash(const std::string& cwd, bool pop);
Result<void> git_init(const std::string& cwd);
Result<void> git_fetch(const std::string& cwd);
Result<std::string> git_pull(const std::string& cwd);
// The clone's folder (dest with "~/" expanded); through gh for an owner/name when gh is installed.
Result<std::string> git_clone(const std::string& url, const std::string& dest);

Result<std::string> git_worktree_add(const std::string& cwd, const std::string& path, const std::string& branch,
                                     const std::optional<std::string>& base);
Result<void> git_worktree_remove(const std::string& cwd, const std::string& path, bool force);

}  // namespace brindlex::git
