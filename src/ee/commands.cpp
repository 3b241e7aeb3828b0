// The electrical commands: ee_tools reports the located tools, ee_install installs missing ones.
#include "ee/install/install_command.h"
#include "ee/job.h"
#include "ee/tools.h"
#include "lib/command.h"

namespace brindlex {
namespace {

CommandResult ee_tools_command(const CommandCall& call) {
    Args args(call);
    auto config = TRY(args.value("config"));
    auto paths = ee::paths_from_json(config);
    if (!paths) return args.invalid("config", paths.message());
    return json_reply(ee::ee_tools_report(*paths));
}

}  // namespace

void register_ee_commands(CommandTable& table) {
    table.add("ee_tools", Runs::Task, ee_tools_command);
    table.add("ee_install", Runs::Task, ee::ee_install_command);
}

}  // namespace brindlex
