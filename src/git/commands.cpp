// Commands of the git module: every git_* and gh_* command, decoded here and served by the
// routines of status, changes, history, branches, remote_work and github. All run as tasks.
#include "lib/command.h"

#include "git/branches.h"
#include "git/changes.h"
#include "git/github.h"
#include "git/history.h"
#include "git/remote_work.h"
#include "git/status.h"

namespace brindlex {
namespace {

using namespace git;

// Binds each git_* and gh_* command name to a body that decodes the call's arguments, runs one
// routine and turns its result into a reply. A body reads arguments through Args, where TRY leaves
// the body with the error as soon as one cannot be decoded, so the routine starts only with a full
// set. The reply helpers at the top test for failure first and pass the routine's error on; on
// success they send text, null, a list of records or ready JSON. The bodies capture nothing and
// share no state here. register_git_commands walks the table and adds every row.
CommandResult text_reply(Result<std::string> text) {
    if (!text.ok()) return std::move(text).error();
    return raw_string_reply(std::move(text).value());
}

// Serves routines whose success carries no data: the caller gets null, and anything else is an
// error.
CommandResult null_or_failure(const Result<void>& done) {
    if (!done.ok()) return done.error();
    return null_reply();
}

// T needs a to_json overload that can be found from its own namespace, as GitCommit has; the call
// is resolved when the template is instantiated.
template <typename T>
CommandResult records_reply(const Result<std::vector<T>>& records) {
    if (!records.ok()) return records.error();
    // Made as an array at once, because a default-constructed JSON value is null: an empty list
    // must reach the caller as [].
    auto array = nlohmann::ordered_json::array();
    for (const auto& record : *records) array.push_back(to_json(record));
    return json_reply(array);
}

// A JSON null inside a successful result is still a success. gh_pr_view uses this to say that
// there is no pull request to show.
CommandResult value_reply(const Result<nlohmann::json>& value) {
    if (!value.ok()) return value.error();
    return json_reply(*value);
}

using Strings = std::vector<std::string>;

// A new command needs only a row here, since registration loops over the whole table. Each body
// holds at most one TRY inside a routine's argument list and decodes the rest into locals first:
// C++ leaves the evaluation order of arguments open, and the locals fix which bad argument is
// reported.
const struct {
    const char* name;
    CommandBody body;
} kCommands[] = {
    {"git_status",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto state = read_git_status(TRY(a.required<std::string>("cwd")));
         if (!state.ok()) return std::move(state).error();
         return json_reply(to_json(*state));
     }},
    {"git_stage",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         // Staging and unstaging share update_index_paths and differ only in the last flag: true
         // here, false in git_unstage.
         return null_or_failure(update_index_paths(cwd, TRY(a.required<Strings>("paths")), true));
     }},
    {"git_unstage",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         return null_or_failure(update_index_paths(cwd, TRY(a.required<Strings>("paths")), false));
     }},
    {"git_discard",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         auto tracked = TRY(a.required<Strings>("tracked"));
         // Tracked and untracked paths stay in separate lists all the way to discard_changes, so
         // the caller must already know which kind each path is.
         return null_or_failure(discard_changes(cwd, tracked, TRY(a.required<Strings>("untracked"))));
     }},
    {"git_diff",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         // Without a path the diff covers the whole tree. That works only while untracked is
         // false; git_diff refuses an untracked diff that names no file.
         auto path = TRY(a.optional<std::string>("path"));
         auto staged = TRY(a.required<bool>("staged"));
         return text_reply(git_diff(cwd, path, staged, TRY(a.required<bool>("untracked"))));
     }},
    {"git_show",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         return text_reply(git_show(cwd, TRY(a.required<std::string>("sha"))));
     }},
    {"git_log",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         // The default of 100 applies only when limit is absent. An explicit 0 is kept and becomes
         // -n0, which lists no commits.
         return records_reply(git_log(cwd, TRY(a.optional<std::uint32_t>("limit")).value_or(100)));
     }},
    {"git_commit",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         auto message = TRY(a.required<std::string>("message"));
         return text_reply(git_commit(cwd, message, TRY(a.required<bool>("amend"))));
     }},
    {"git_push",
     [](const CommandCall& call) -> CommandResult {
         // With a single argument there is no decode order to fix, so a temporary Args is enough.
         return text_reply(git_push(TRY(Args(call).required<std::string>("cwd"))));
     }},
    {"git_pull",
     [](const CommandCall& call) -> CommandResult {
         return text_reply(git_pull(TRY(Args(call).required<std::string>("cwd"))));
     }},
    {"git_fetch",
     [](const CommandCall& call) -> CommandResult {
         return null_or_failure(git_fetch(TRY(Args(call).required<std::string>("cwd"))));
     }},
    {"git_init",
     [](const CommandCall& call) -> CommandResult {
         return null_or_failure(git_init(TRY(Args(call).required<std::string>("cwd"))));
     }},
    {"git_stash",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         // true restores the latest stash entry, false makes a new one that includes untracked
         // files.
         return text_reply(git_stash(cwd, TRY(a.required<bool>("pop"))));
     }},
    {"git_branches",
     [](const CommandCall& call) -> CommandResult {
         return records_reply(git_branches(TRY(Args(call).required<std::string>("cwd"))));
     }},
    {"git_checkout",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         auto branch = TRY(a.required<std::string>("branch"));
         auto create = TRY(a.required<bool>("create"));
         return null_or_failure(git_checkout(cwd, branch, create, TRY(a.required<bool>("remote"))));
     }},
    {"git_branch_summary",
     [](const CommandCall& call) -> CommandResult {
         // The summary goes straight to to_json without an ok() test, so the only error this body
         // itself returns is the one for cwd.
         return json_reply(to_json(git_branch_summary(TRY(Args(call).required<std::string>("cwd")))));
     }},
    {"git_clone",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto url = TRY(a.required<std::string>("url"));
         // The reply is the folder of the clone after expansion of dest, not git's output, so the
         // caller can open it directly.
         return text_reply(git_clone(url, TRY(a.required<std::string>("dest"))));
     }},
    {"git_worktree_add",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         auto path = TRY(a.required<std::string>("path"));
         auto branch = TRY(a.required<std::string>("branch"));
         // An absent base adds no argument, and git then starts the new branch at the current
         // HEAD.
         return text_reply(git_worktree_add(cwd, path, branch, TRY(a.optional<std::string>("base"))));
     }},
    {"git_worktree_remove",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         auto path = TRY(a.required<std::string>("path"));
         return null_or_failure(git_worktree_remove(cwd, path, TRY(a.required<bool>("force"))));
     }},
    {"gh_auth", [](const CommandCall&) -> CommandResult { return json_reply(to_json(gh_auth())); }},
    {"gh_pr_view",
     [](const CommandCall& call) -> CommandResult {
         // A non-zero exit of gh arrives here as a successful null; an error means that gh could
         // not be run or its JSON could not be parsed.
         return value_reply(gh_pr_view(TRY(Args(call).required<std::string>("cwd"))));
     }},
    {"gh_pr_list",
     [](const CommandCall& call) -> CommandResult {
         return value_reply(gh_pr_list(TRY(Args(call).required<std::string>("cwd"))));
     }},
    {"gh_pr_create",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         auto title = TRY(a.required<std::string>("title"));
         auto body = TRY(a.required<std::string>("body"));
         auto draft = TRY(a.required<bool>("draft"));
         return text_reply(gh_pr_create(cwd, title, body, draft, TRY(a.optional<std::string>("base"))));
     }},
    {"gh_pr_merge",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         // The method is not checked here: merge_flag maps every string other than "rebase" and
         // "merge" to a squash merge.
         return text_reply(gh_pr_merge(cwd, TRY(a.required<std::string>("method"))));
     }},
    {"gh_pr_checkout",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         // Decoding as an unsigned integer means gh receives plain digits, which it cannot take
         // for a flag or a branch name.
         return null_or_failure(gh_pr_checkout(cwd, TRY(a.required<std::uint64_t>("number"))));
     }},
    {"gh_repo_create",
     [](const CommandCall& call) -> CommandResult {
         Args a(call);
         auto cwd = TRY(a.required<std::string>("cwd"));
         auto name = TRY(a.required<std::string>("name"));
         return text_reply(gh_repo_create(cwd, name, TRY(a.required<bool>("private"))));
     }},
    {"gh_repo_list",
     [](const CommandCall& call) -> CommandResult {
         // The absent limit is handed on as it is, because gh_repo_list holds the default, unlike
         // git_log, whose default is set in its table row. No cwd is read: the list does not
         // depend on a repository.
         return value_reply(gh_repo_list(TRY(Args(call).optional<std::uint32_t>("limit"))));
     }},
};

}  // namespace

// Every row is added as Runs::Task, since the bodies wait for git or gh to finish. The table has
// static storage, so the name pointers stay valid for the life of the program.
void register_git_commands(CommandTable& table) {
    for (const auto& command : kCommands) table.add(command.name, Runs::Task, command.body);
}

}  // namespace brindlex
