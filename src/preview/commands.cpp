// Commands of the preview module: the readiness probe the preview starter polls.
#include "lib/command.h"
#include "preview/ready.h"

namespace brindlex {

void register_preview_commands(CommandTable& table) {
    table.add("preview_ready", Runs::Task, [](const CommandCall& call) -> CommandResult {
        Args args(call);
        std::uint16_t port = TRY(args.required<std::uint16_t>("port"));
        // The conversion wraps a larger whole number round; it is out of range instead.
        nlohmann::json given = TRY(args.value("port"));
        if (given.get<std::uint64_t>() > 65535)
            return args.invalid("port", "invalid value: integer `" + given.dump() + "`, expected u16");
        return json_reply(nlohmann::json(preview_ready(port)));
    });
}

}  // namespace brindlex
