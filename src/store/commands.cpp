// Commands of the store module: the three store commands and the usage history.
#include "store/commands.h"

#include "store/store.h"
#include "store/usage_history.h"

namespace brindlex {
namespace {

CommandResult store_read_command(const CommandCall& call) {
    Args args(call);
    auto name = TRY(args.required<std::string>("name"));
    auto text = TRY(store::store_read(name));
    // The store has checked the text is UTF-8; it goes out as it is, not as an escaped literal.
    return text ? raw_string_reply(std::move(*text)) : null_reply();
}

CommandResult store_write_command(const CommandCall& call) {
    Args args(call);
    auto name = TRY(args.required<std::string>("name"));
    auto data = TRY(args.required<std::string>("data"));
    TRY_VOID(store::store_write(name, data));
    return null_reply();
}

CommandResult store_delete_command(const CommandCall& call) {
    Args args(call);
    auto name = TRY(args.required<std::string>("name"));
    TRY_VOID(store::store_delete(name));
    return null_reply();
}

CommandResult usage_history_command(const CommandCall& call) {
    Args args(call);
    auto ids = TRY(args.required<std::vector<std::string>>("ids"));
    return json_reply(TRY(store::usage_history(ids)));
}

}  // namespace

void register_store_commands(CommandTable& table) {
    struct Row {
        const char* name;
        Runs runs;
        CommandResult (*body)(const CommandCall&);
    } rows[] = {
        {"store_read", Runs::MainThread, store_read_command},
        {"store_write", Runs::MainThread, store_write_command},
        {"store_delete", Runs::MainThread, store_delete_command},
        {"usage_history", Runs::Task, usage_history_command},
    };
    for (const auto& row : rows) table.add(row.name, row.runs, row.body);
}

}  // namespace brindlex
