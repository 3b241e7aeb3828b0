// How the git module runs `git` and `gh`: the plain runner (no time limit, prompts off) with the
// folder as working folder, never with the folder's own fsmonitor hook, and the one rule that
// turns a failed run into a text for the user.
#pragma once

#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.h"
#include "util/process/runner.h"

namespace brindlex::git {

// Every git run starts with these: a folder's own core.fsmonitor hook would otherwise run on
// every status read, and a program named by a repository's config would run when the person
// stages, commits or switches (they asked for the git action, not for that program). Git on
// Linux has no built-in monitor daemon, so nothing is lost. Read-only runs name the prefix at
// the call; git_output adds it to every run that does not.
inline const std::vector<std::string> kReadOnly = {"-c", "core.fsmonitor=false"};

// The arguments with the read-only prefix in front.
std::vector<std::string> read_only(std::vector<std::string> args);

// The arguments as git_output runs them: the prefix in front, once.
std::vector<std::string> without_fsmonitor(std::vector<std::string> args);

// The same setting in git's environment form, for the git runs gh makes itself (the checkout
// of `gh pr checkout`, the push of `gh repo create --push`, the clone of `gh repo clone`);
// entries the user's environment already counts keep their places.
std::vector<std::pair<std::string, std::string>> fsmonitor_off_environment();

// git / gh through the plain runner; a non-zero exit is not a failure here. Neither starts a
// git that runs the repository's fsmonitor hook.
Result<CommandOutput> git_output(const std::string& folder, const std::vector<std::string>& args,
                                 const std::optional<std::string>& stdin_bytes = std::nullopt);
Result<CommandOutput> gh_output(const std::string& folder, const std::vector<std::string>& args);
// git_output on a thread of its own (the runner's blocking task), for reads run side by side.
std::future<Result<CommandOutput>> git_output_async(const std::string& folder, const std::vector<std::string>& args);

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
