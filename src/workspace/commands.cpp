// The workspace commands, both on the pool: the candidate folders of a root and one checked folder.
#include "lib/command.h"
#include "workspace/workspace.h"

namespace brindlex {
namespace {

// Connects the workspace functions to the command table. Each handler reads its arguments, calls
// the workspace code and replies with JSON, and TRY ends it at the first error. Both handlers
// describe a folder through the same function, so an entry of the list and a single folder have
// the same shape.
nlohmann::ordered_json folder_json(const WorkspaceFolder& folder) {
    nlohmann::ordered_json out;
    out["path"] = folder.path;
    // The key stays present with null when no kind was found.
    out["kind"] = folder.kind ? nlohmann::ordered_json(*folder.kind) : nlohmann::ordered_json(nullptr);
    out["repo"] = folder.repo;
    out["markers"] = folder.markers;
    return out;
}

CommandResult workspace_folders_command(const CommandCall& call) {
    Args args(call);
    std::string root = TRY(args.required<std::string>("root"));
    auto folders = TRY(workspace_folders(root));
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& folder : folders) out.push_back(folder_json(folder));
    return json_reply(out);
}

CommandResult workspace_folder_command(const CommandCall& call) {
    Args args(call);
    std::string root = TRY(args.required<std::string>("root"));
    std::string path = TRY(args.required<std::string>("path"));
    // No default: a caller must say whether the folder may be made.
    bool create = TRY(args.required<bool>("create"));
    auto folder = TRY(workspace_folder(root, path, create));
    return json_reply(folder_json(folder));
}

}  // namespace

void register_workspace_commands(CommandTable& table) {
    table.add("workspace_folders", Runs::Task, workspace_folders_command);
    table.add("workspace_folder", Runs::Task, workspace_folder_command);
}

}  // namespace brindlex
