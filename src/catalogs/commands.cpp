// Commands of the catalogue module: the agent tools' model lists and usage limits. All four wait
// on a child process, so they run as tasks.
#include "catalogs/catalogs.h"
#include "lib/command.h"

namespace brindlex {
namespace {

using Reader = Result<nlohmann::ordered_json> (*)(const std::optional<std::string>& binary);

CommandResult listing(const CommandCall& call, Reader read) {
    Args args(call);
    std::string binary = TRY(args.required<std::string>("binary"));
    auto value = read(binary);
    if (!value.ok()) return std::move(value).error();
    return json_reply(*value);
}

CommandResult codex_info_command(const CommandCall& call) {
    Args args(call);
    std::string binary = TRY(args.required<std::string>("binary"));
    bool usage = TRY(args.required<bool>("usage"));
    auto value = catalogs::codex_info(binary, usage);
    if (!value.ok()) return std::move(value).error();
    return json_reply(*value);
}

struct ListingRow {
    const char* name;
    Reader read;
};

constexpr ListingRow kListings[] = {
    {"claude_models", catalogs::claude_models},
    {"agy_models", catalogs::agy_models},
    {"agy_usage", catalogs::agy_usage},
};

}  // namespace

void register_catalogs_commands(CommandTable& table) {
    table.add("codex_info", Runs::Task, codex_info_command);
    for (const auto& row : kListings)
        table.add(row.name, Runs::Task, [read = row.read](const CommandCall& call) { return listing(call, read); });
}

}  // namespace brindlex
