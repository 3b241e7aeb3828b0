// The project-file commands: reading, images, the checked save, listing and the index on the
// pool; creating, renaming, trashing, probing and making folders on the main thread.
#include <sys/stat.h>

#include "fs/path_parts.h"
#include "fs/project_files.h"
#include "lib/command.h"

namespace brindlex {
namespace {

using Folders = std::optional<std::vector<std::string>>;

// Turns interface calls into calls on the project-file functions and their results into replies. A
// handler reads its arguments by name, the first failure in a TRY ends it before any later step,
// and the outcome becomes JSON, raw bytes or, for actions with nothing to report, the null reply
// made here. Path rules stay in the called functions; only the existence query goes to the file
// system directly. The handlers share no state and are reached through the table filled at the
// end.
CommandResult done(Result<void> result) {
    if (!result.ok()) return std::move(result).error();
    return null_reply();
}

// The path as given (no "~" expansion, links followed): a failed query of any kind, a dangling
// link or a NUL byte included, is simply "not there".
CommandResult fs_exists_command(const CommandCall& call) {
    Args args(call);
    std::string path = TRY(args.required<std::string>("path"));
    struct stat info {};
    // The NUL test comes first because c_str() would end at the NUL, so "a\0b" would be answered
    // for "a".
    bool exists = !holds_nul(path) && ::stat(path.c_str(), &info) == 0;
    bool is_dir = exists && S_ISDIR(info.st_mode);
    // The reply is a pair by position, existence then folder: [true,true] for a folder or a link
    // to one, [false,false] when the query fails.
    return json_reply(nlohmann::json::array({exists, is_dir}));
}

CommandResult fs_read_command(const CommandCall& call) {
    Args args(call);
    std::string path = TRY(args.required<std::string>("path"));
    std::string root = TRY(args.required<std::string>("root"));
    FileText file = TRY(read_project_file(path, root));
    nlohmann::ordered_json out;
    // The test is on the optional, not on its content, so an empty text is sent as "" and only an
    // absent one as null. Both branches are spelled as ordered_json to give the conditional one
    // type.
    out["text"] = file.text ? nlohmann::ordered_json(*file.text) : nlohmann::ordered_json(nullptr);
    out["binary"] = file.binary;
    out["size"] = file.size;
    out["truncated"] = file.truncated;
    return json_reply(out);
}

// The reply carries the file's bytes as they are, not wrapped in JSON.
CommandResult fs_image_command(const CommandCall& call) {
    Args args(call);
    std::string root = TRY(args.required<std::string>("root"));
    std::string path = TRY(args.required<std::string>("path"));
    std::string bytes = TRY(read_image_file(root, path));
    return bytes_reply(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// The expected value is a required argument, so a call without it fails before save_project_file
// is reached.
CommandResult fs_save_command(const CommandCall& call) {
    Args args(call);
    std::string root = TRY(args.required<std::string>("root"));
    std::string path = TRY(args.required<std::string>("path"));
    std::string expected = TRY(args.required<std::string>("expected"));
    std::string text = TRY(args.required<std::string>("text"));
    return done(save_project_file(root, path, expected, text));
}

CommandResult fs_list_command(const CommandCall& call) {
    Args args(call);
    std::string root = TRY(args.required<std::string>("root"));
    std::string dir = TRY(args.required<std::string>("dir"));
    bool show_ignored = TRY(args.required<bool>("showIgnored"));
    // An absent "folders" stays distinct from an empty list and is handed on that way.
    Folders folders = TRY(args.optional<std::vector<std::string>>("folders"));
    auto entries = TRY(list_directory(root, dir, show_ignored, folders));
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : entries) {
        nlohmann::ordered_json row;
        row["name"] = e.name;
        row["path"] = e.path;
        row["isDir"] = e.is_dir;
        row["size"] = e.size;
        row["ignored"] = e.ignored;
        out.push_back(std::move(row));
    }
    return json_reply(out);
}

CommandResult fs_index_command(const CommandCall& call) {
    Args args(call);
    std::string root = TRY(args.required<std::string>("root"));
    Folders folders = TRY(args.optional<std::vector<std::string>>("folders"));
    auto paths = TRY(index_project_files(root, folders));
    // A plain array of strings is enough here, as index_project_files has already dropped paths
    // that are not valid UTF-8.
    return json_reply(nlohmann::json(paths));
}

CommandResult fs_write_new_command(const CommandCall& call) {
    Args args(call);
    std::string root = TRY(args.required<std::string>("root"));
    std::string path = TRY(args.required<std::string>("path"));
    bool is_dir = TRY(args.required<bool>("isDir"));
    // is_dir chooses between creating a folder and an empty file; either way a name already in use
    // is refused, not overwritten.
    return done(write_new_entry(root, path, is_dir));
}

CommandResult fs_rename_command(const CommandCall& call) {
    Args args(call);
    std::string root = TRY(args.required<std::string>("root"));
    std::string from = TRY(args.required<std::string>("from"));
    std::string to = TRY(args.required<std::string>("to"));
    // Both paths are resolved against the same root, and rename_entry refuses a target in another
    // folder, so this cannot move an entry.
    return done(rename_entry(root, from, to));
}

CommandResult fs_trash_command(const CommandCall& call) {
    Args args(call);
    std::string root = TRY(args.required<std::string>("root"));
    std::string path = TRY(args.required<std::string>("path"));
    return done(trash_entry(root, path));
}

// Takes no root, so the folder may lie anywhere; make_folders expands the home folder in the path,
// which fs_exists does not.
CommandResult fs_mkdir_command(const CommandCall& call) {
    Args args(call);
    std::string path = TRY(args.required<std::string>("path"));
    return done(make_folders(path));
}

}  // namespace

// The second argument decides where a handler runs, so moving an entry between the two groups also
// changes what it may overlap with.
void register_fs_commands(CommandTable& table) {
    table.add("fs_exists", Runs::MainThread, fs_exists_command);
    table.add("fs_mkdir", Runs::MainThread, fs_mkdir_command);
    table.add("fs_trash", Runs::MainThread, fs_trash_command);
    table.add("fs_rename", Runs::MainThread, fs_rename_command);
    table.add("fs_write_new", Runs::MainThread, fs_write_new_command);
    table.add("fs_read", Runs::Task, fs_read_command);
    table.add("fs_image", Runs::Task, fs_image_command);
    table.add("fs_save", Runs::Task, fs_save_command);
    table.add("fs_list", Runs::Task, fs_list_command);
    table.add("fs_index", Runs::Task, fs_index_command);
}

}  // namespace brindlex
