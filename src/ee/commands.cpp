// The electrical commands: ee_tools reports the located tools.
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

void register_ee_commands(CommandTable& table) { table.add("ee_tools", Runs::Task, ee_tools_command); }

}  // namespace brindlex
