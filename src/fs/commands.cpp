// Commands of the project-files module served so far: `fs_exists`, the probe the file preview
// and the composer's drop handler ask before they show or attach a path.
#include <sys/stat.h>

#include "lib/command.h"

namespace brindlex {
namespace {

// The path as given (no "~" expansion, links followed): a failed query of any kind, a dangling
// link included, is simply "not there".
CommandResult fs_exists_command(const CommandCall& call) {
    Args args(call);
    std::string path = TRY(args.required<std::string>("path"));
    struct stat info {};
    bool exists = ::stat(path.c_str(), &info) == 0;
    bool is_dir = exists && S_ISDIR(info.st_mode);
    return json_reply(nlohmann::json::array({exists, is_dir}));
}

}  // namespace

void register_fs_commands(CommandTable& table) {
    table.add("fs_exists", Runs::MainThread, fs_exists_command);
}

}  // namespace brindlex
