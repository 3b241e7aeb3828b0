// Commands of the browser tools: the interface's answer to a forwarded call.
#include "browser_mcp/pending_replies.h"
#include "lib/command.h"

namespace brindlex {

void register_browser_mcp_commands(CommandTable& table) {
    table.add("browser_reply", Runs::MainThread, [](const CommandCall& call) -> CommandResult {
        Args args(call);
        std::string token = TRY(args.required<std::string>("token"));
        nlohmann::json result = TRY(args.value("result"));
        browser_reply(token, std::move(result));
        return null_reply();
    });
}

}  // namespace brindlex
