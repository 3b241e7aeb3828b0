// The board-build mode: --brindlex-pcb-build <relative.kicad_pcb | --beacon>.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ee/build/pcb_build_job.h"
#include "ee/cli/output.h"
#include "ee/cli/stop_flag.h"
#include "ee/job.h"
#include "ee/tools.h"
#include "lib/result.h"

namespace brindlex::ee {

inline constexpr std::string_view kPcbBuildUsage =
    "Brindlex --brindlex-pcb-build <relative.kicad_pcb | --beacon>\n"
    "Run in the project folder with KiCad 10 and managed KiCad Routing Tools installed. Outputs go to a new "
    "brindlex-exports/ folder.";

struct BoardChoice {
    std::string source;
    Task task = Task::Build;
};

// "--beacon", or a plain relative path to a .kicad_pcb file (one leading "./" dropped);
// nothing for anything else.
std::optional<BoardChoice> choose_board(std::string_view operand);

// The current folder, or the system's error text.
Result<std::string> read_current_folder();

// What to install before a build, for what is missing of the KiCad install and the managed
// KiCad Routing Tools (the platform's words).
std::string missing_build_tools_text();

// What the mode calls outside itself, so its decisions can be driven with stand-ins.
struct PcbBuildServices {
    std::function<Result<void>()> install_stop_handlers = install_cli_signal_handlers;
    std::function<std::optional<Paths>()> find_tools = find_installed_tools;
    std::function<std::string()> tools_missing_text = missing_build_tools_text;
    std::function<Result<std::string>()> current_folder = read_current_folder;
    std::function<Result<JobReport>(const Job&)> run_job = run_pcb_build_job;
};

// The operands after the flag; answers the exit status: 0 when the build is ok, 1 for a refused
// operand, missing tools, a failed job or a failed write, 2 for a usage mistake.
int run_pcb_build_mode(const std::vector<std::string>& operands, const PcbBuildServices& services = {},
                       CliStreams streams = {});

}  // namespace brindlex::ee
