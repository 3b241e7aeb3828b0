// Commands of the preview module: the readiness probe the preview starter polls.
#include "lib/command.h"
#include "preview/ready.h"

namespace brindlex {

void register_preview_commands(CommandTable& table) {
    table.add("preview_ready", Runs::Task, [](const CommandCall& call) -> CommandResult {
        Args args(call);
        std::uint16_t port = TRY(args.required<std::uint16_t>("port"));
        return json_reply(nlohmann::json(preview_ready(port)));
    });
}

}  // namespace brindlex
