// Commands of the store module: the three store commands, the latest turns of a thread file and
// the usage history.
#include "store/commands.h"

#include "store/latest_turns.h"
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

// A thread file's latest turns, then its earlier ones part by part: {"total": turns in the file,
// "from": the index of the first one answered, "version": the file's version, "turns": the turns
// as the file holds them}, or null when there is no file.
CommandResult store_read_latest_command(const CommandCall& call) {
    Args args(call);
    auto name = TRY(args.required<std::string>("name"));
    store::TurnsRequest request{TRY(args.required<std::uint32_t>("count")), {}, {}};
    if (auto before = TRY(args.optional<std::uint32_t>("before"))) request.before = *before;
    if (auto bytes = TRY(args.optional<std::uint32_t>("bytes"))) request.bytes = *bytes;
    auto latest = TRY(store::store_read_latest(name, request));
    if (!latest) return null_reply();
    return CommandValue{
        JsonText{"{\"total\":" + std::to_string(latest->total) + ",\"from\":" + std::to_string(latest->from) +
                 ",\"version\":" + nlohmann::json(latest->version).dump() + ",\"turns\":" + latest->turns + "}"}};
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
        {"store_read_latest", Runs::Task, store_read_latest_command},
        {"store_write", Runs::MainThread, store_write_command},
        {"store_delete", Runs::MainThread, store_delete_command},
        {"usage_history", Runs::Task, usage_history_command},
    };
    for (const auto& row : rows) table.add(row.name, row.runs, row.body);
}

}  // namespace brindlex
