// Commit, push, stash, init, fetch, pull, clone and worktrees.
#include "git/remote_work.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "git/git_run.h"
#include "git/status.h"
#include "util/os_error.h"
#include "util/process/runner.h"
#include "util/utf8.h"

namespace brindlex::git {
namespace {

// The parent of a target, made with every missing ancestor; "" makes nothing.
Result<void> make_parent(const std::string& parent) {
    if (parent.empty()) return {};
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return fail(os_error_text(error.value()));
    return {};
}

std::string parent_of(const std::string& target) { return std::filesystem::path(target).parent_path().string(); }

}  // namespace

Result<std::string> git_commit(const std::string& cwd, const std::string& message, bool amend) {
    // -m always takes the next argument as the message, so a message "--amend" stays a message.
    std::vector<std::string> args{"commit", "-m", message};
    if (amend) args.push_back("--amend");
    return run_git(cwd, args);
}

Result<std::string> git_push(const std::string& cwd) {
    auto state = TRY(read_git_status(cwd));
    if (!state.branch || !state.is_repo) return fail("Not on a branch");
    std::vector<std::string> args{"push"};
    if (!state.upstream) {
        // A full refspec: a branch named "+main" would otherwise force-push main, and one named
        // "--mirror" would make a mirror push.
        const std::string ref = "refs/heads/" + *state.branch;
        args = {"push", "-u", "origin", "--end-of-options", ref + ":" + ref};
    }
    auto output = TRY(git_output(cwd, args));
    if (output.status != 0) return fail(std::move(output.stderr_text));
    return output.stdout_text + output.stderr_text;
}

Result<std::string> git_stash(const std::string& cwd, bool pop) {
    if (pop) return run_git(cwd, {"stash", "pop"});
    return run_git(cwd, {"stash", "push", "-u", "-m", "brindlex"});
}

Result<void> git_init(const std::string& cwd) {
    TRY(run_git(cwd, {"init", "-b", "main"}));
    return {};
}

Result<void> git_fetch(const std::string& cwd) {
    TRY(stdout_or_raw_stderr(git_output(cwd, {"fetch", "--prune", "--quiet"})));
    return {};
}

Result<std::string> git_pull(const std::string& cwd) {
    return stdout_or_raw_stderr(git_output(cwd, {"pull", "--ff-only"}));
}

Result<std::string> git_clone(const std::string& url, const std::string& dest) {
    std::string target = expand_home(dest);
    std::string parent = utf8_lossy(parent_of(target));
    TRY_VOID(make_parent(parent));
    bool through_gh =
        find_on_path("gh").has_value() && url.find("://") == std::string::npos && url.rfind("git@", 0) != 0;
    Result<CommandOutput> output = through_gh ? gh_output(parent, {"repo", "clone", "--", url, target})
                                              : git_output(parent, {"clone", "--end-of-options", url, target});
    TRY(stdout_or_raw_stderr(std::move(output)));
    return utf8_lossy(target);
}

Result<std::string> git_worktree_add(const std::string& cwd, const std::string& path, const std::string& branch,
                                     const std::optional<std::string>& base) {
    std::string target = expand_home(path);
    // A relative folder is the repository's, as git reads it; the parent is made there too.
    if (!target.empty() && target.front() != '/') target = cwd + "/" + target;
    TRY_VOID(make_parent(parent_of(target)));
    std::vector<std::string> args{"worktree", "add", "-b", branch, "--end-of-options", target};
    if (base) args.push_back(*base);
    TRY(run_git(cwd, args));
    return utf8_lossy(target);
}

Result<void> git_worktree_remove(const std::string& cwd, const std::string& path, bool force) {
    std::vector<std::string> args{"worktree", "remove"};
    if (force) args.push_back("--force");
    args.push_back("--end-of-options");
    args.push_back(path);
    TRY(run_git(cwd, args));
    return {};
}

}  // namespace brindlex::git
