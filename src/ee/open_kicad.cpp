// Opening a project's file in KiCad itself, next to the kicad-cli the jobs use. Only the three
// KiCad programs can be started this way, and only from that kicad-cli's folder.
#include "ee/open_kicad.h"

#include "ee/file_kind.h"
#include "ee/job.h"
#include "ee/runner.h"
#include "ee/tools.h"
#include "platform/opener.h"
#include "util/process/runner.h"

namespace brindlex::ee {

// Starts the KiCad program that suits a project file, chosen by the file's extension and taken
// from the folder of kicad-cli. The command checks its arguments, then the project folder, then
// the file, then the program. A failure at one of these steps returns before anything is launched.
std::string kicad_program_name(const std::string& file) {
    const std::string extension = lowercase_extension(file);
    if (extension == "kicad_pcb") return "pcbnew";
    if (extension == "kicad_sch") return "eeschema";
    return "kicad";
}

Result<std::string> kicad_program_beside(const std::string& kicad_cli, const std::string& file) {
    const auto slash = kicad_cli.rfind('/');
    // The folder is cut from this path, so it has to be absolute. The empty test must come first,
    // since front() on an empty string is undefined.
    if (kicad_cli.empty() || kicad_cli.front() != '/' || slash == std::string::npos)
        return fail("KiCad was not found. Choose kicad-cli in Settings → Electrical.");
    const std::string name = kicad_program_name(file);
    // The cut keeps the slash: "/opt/bin/kicad-cli" with a .kicad_sch file gives
    // "/opt/bin/eeschema".
    const std::string program = kicad_cli.substr(0, slash + 1) + name;
    if (!find_on_path(program)) return fail(name + " was not found beside " + kicad_cli + ".");
    return program;
}

CommandResult ee_open_kicad_command(const CommandCall& call) {
    Args args(call);
    auto config_value = TRY(args.value("config"));
    auto root = TRY(args.required<std::string>("root"));
    auto path = TRY(args.required<std::string>("path"));
    auto config = paths_from_json(config_value);
    // Not unwrapped with TRY, so that the reader's reason is reported against the "config"
    // argument.
    if (!config) return args.invalid("config", config.message());
    const std::string folder = TRY(check_project_folder(root));
    const std::string file = TRY(check_design_file(folder, path));
    const std::string program = TRY(kicad_program_beside(resolve_tool_paths(*config).kicad, file));
    TRY_VOID(platform::launch_detached(program, {file}));
    return null_reply();
}

}  // namespace brindlex::ee
