// The migrations command, on the pool: the Supabase migration files of the project root or a
// workspace folder, compared with the linked project's history when asked.
#include "lib/command.h"
#include "migrations/migrations.h"

namespace brindlex {
namespace {

CommandResult project_migrations_command(const CommandCall& call) {
    Args args(call);
    std::string root = TRY(args.required<std::string>("root"));
    std::optional<std::string> folder = TRY(args.optional<std::string>("folder"));
    bool compare = TRY(args.required<bool>("compare"));
    auto report = TRY(project_migrations(root, folder, compare));
    if (!report) return null_reply();
    nlohmann::ordered_json out;
    out["files"] = report->files;
    out["remote"] = report->remote ? nlohmann::ordered_json(*report->remote) : nlohmann::ordered_json(nullptr);
    return json_reply(out);
}

}  // namespace

void register_migrations_commands(CommandTable& table) {
    table.add("project_migrations", Runs::Task, project_migrations_command);
}

}  // namespace brindlex
