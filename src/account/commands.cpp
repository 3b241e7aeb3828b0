// Commands of the account module: the session token in the secret store.
#include "lib/command.h"

#include "account/session.h"

namespace brindlex {
namespace {

CommandResult account_session_command(const CommandCall& call) {
    Args args(call);
    auto save = TRY(args.optional<std::string>("save"));
    auto token = TRY(account_session(call.window, save));
    return json_reply(token ? nlohmann::json(*token) : nlohmann::json(nullptr));
}

}  // namespace

void register_account_commands(CommandTable& table) {
    table.add("account_session", Runs::Task, account_session_command);
}

}  // namespace brindlex
