// How the git module runs `git` and `gh`: the plain runner (no time limit, prompts off) with the
// folder as working folder, and the one rule that turns a failed run into a text for the user.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"
#include "util/runner.h"

namespace brindlex::git {

// Read-only runs start with these: a folder's own core.fsmonitor hook would otherwise run on
// every status read, without any act of the user.
inline const std::vector<std::string> kReadOnly = {"-c", "core.fsmonitor=false"};

// The arguments with the read-only prefix in front.
std::vector<std::string> read_only(std::vector<std::string> args);

// git / gh through the plain runner; a non-zero exit is not a failure here.
Result<CommandOutput> git_output(const std::string& folder, const std::vector<std::string>& args,
                                 const std::optional<std::string>& stdin_bytes = std::nullopt);
Result<CommandOutput> gh_output(const std::string& folder, const std::vector<std::string>& args);

// Exit 0: the whole standard output; otherwise the trimmed standard error, else the trimmed
// standard output.
Result<std::string> run_git(const std::string& folder, const std::vector<std::string>& args);
Result<std::string> run_gh(const std::string& folder, const std::vector<std::string>& args);

// Exit 0: the standard output; otherwise the standard error exactly as written (fetch, pull,
// clone, push and the untracked diff pass git's report on unchanged).
Result<std::string> stdout_or_raw_stderr(Result<CommandOutput> output);

// The failure rule above applied to a finished run.
Result<std::string> stdout_or_message(const CommandOutput& output, const std::string& program);

}  // namespace brindlex::git
