// Opening a project's file in KiCad itself: the program beside the configured or found
// kicad-cli that fits the file (the board editor, the schematic editor, else the project
// manager), started detached with the file as its one argument.
#pragma once

#include <string>

#include "lib/command.h"
#include "lib/result.h"

namespace brindlex::ee {

// "pcbnew" for a board, "eeschema" for a schematic, else "kicad".
std::string kicad_program_name(const std::string& file);

// The KiCad program for the file in the folder of `kicad_cli`: an executable regular file of
// one of the three names, else the reason it is missing.
Result<std::string> kicad_program_beside(const std::string& kicad_cli, const std::string& file);

// ee_open_kicad {config, root, path}: the path is a project file checked as a job's design is.
CommandResult ee_open_kicad_command(const CommandCall& call);

}  // namespace brindlex::ee
