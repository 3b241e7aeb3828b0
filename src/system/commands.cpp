// Commands of the system module: opening links and paths, the home folder, the installed
// editors and terminals, and the tool checks.
#include "lib/command.h"

#include "platform/opener.h"
#include "probe/tool_probe.h"
#include "system/apps.h"
#include "system/opening.h"
#include "util/process/runner.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Adapts interface calls to the functions that do the work: each handler reads its arguments by
// name, calls one function and wraps the outcome as a reply. Handlers whose action yields no value
// end in null_or_failure, which passes the error on or answers null. register_system_commands ties
// the command names to the handlers.
CommandResult null_or_failure(const Result<void>& done) {
    if (!done.ok()) return done.error();
    return null_reply();
}

CommandResult open_url_command(const CommandCall& call) {
    Args args(call);
    // TRY returns from the handler when the argument cannot be read, so nothing is opened in that
    // case.
    auto url = TRY(args.required<std::string>("url"));
    return null_or_failure(open_web_link(url));
}

CommandResult reveal_command(const CommandCall& call) {
    Args args(call);
    auto path = TRY(args.required<std::string>("path"));
    return null_or_failure(platform::reveal(path));
}

CommandResult open_path_command(const CommandCall& call) {
    Args args(call);
    auto path = TRY(args.required<std::string>("path"));
    return null_or_failure(platform::open_path(path));
}

CommandResult open_with_command(const CommandCall& call) {
    Args args(call);
    auto app = TRY(args.required<std::string>("app"));
    auto path = TRY(args.required<std::string>("path"));
    return null_or_failure(open_with(app, path));
}

// A folder name may hold bytes that are not UTF-8, which a JSON string cannot carry, hence the
// lossy conversion.
CommandResult home_dir_command(const CommandCall&) { return json_reply(nlohmann::json(utf8_lossy(home_folder()))); }

CommandResult list_apps_command(const CommandCall&) { return json_reply(list_installed_apps()); }

CommandResult env_check_command(const CommandCall& call) {
    Args args(call);
    auto claude = TRY(args.optional<std::string>("claudeBin"));
    auto agy = TRY(args.optional<std::string>("agyBin"));
    auto codex = TRY(args.optional<std::string>("codexBin"));
    auto probes = nlohmann::ordered_json::array();
    // check_tools takes codex before agy, unlike the reading order above; all three have the same
    // type, so a swap would still compile.
    for (const auto& probe : check_tools(claude, codex, agy)) probes.push_back(to_json(probe));
    return json_reply(probes);
}

}  // namespace

// The names are the strings calls arrive under. home_dir and list_apps are registered for the main
// thread, the other five as tasks.
void register_system_commands(CommandTable& table) {
    table.add("open_url", Runs::Task, open_url_command);
    table.add("reveal", Runs::Task, reveal_command);
    table.add("open_path", Runs::Task, open_path_command);
    table.add("open_with", Runs::Task, open_with_command);
    table.add("home_dir", Runs::MainThread, home_dir_command);
    table.add("list_apps", Runs::MainThread, list_apps_command);
    table.add("env_check", Runs::Task, env_check_command);
}

}  // namespace brindlex
