// Commands of the updates module: the application's own update and the agent tools' updates.
#include "lib/command.h"

#include "updates/app_update.h"
#include "updates/harness.h"

namespace brindlex {
namespace {

// Connects two update commands to the functions that do the work and registers both in the command
// table. Each handler reads its arguments first, so a bad argument ends the call before an update
// starts; failures leave through TRY, results as JSON.
CommandResult app_update_command(const CommandCall& call) {
    Args args(call);
    auto install = TRY(args.optional<std::string>("install"));
    auto version = TRY(app_update(build_update_settings(), install));
    // No version is answered as JSON null.
    return json_reply(version ? nlohmann::json(*version) : nlohmann::json(nullptr));
}

CommandResult update_harness_command(const CommandCall& call) {
    Args args(call);
    auto name = TRY(args.required<std::string>("name"));
    auto outcome = TRY(update_harness(name));
    return json_reply(nlohmann::json(outcome));
}

}  // namespace

void register_updates_commands(CommandTable& table) {
    table.add("app_update", Runs::Task, app_update_command);
    table.add("update_harness", Runs::Task, update_harness_command);
}

}  // namespace brindlex
