// Step plans: the ordered external commands of each electrical task, as data. Building a plan
// runs nothing; it looks only at the design's neighbours and the tool locations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ee/job.h"
#include "ee/paths.h"
#include "lib/result.h"

namespace brindlex::ee {

// Packs the build's fabrication folder into gerbers.zip: flat, links stored as links.
inline constexpr std::string_view kPackProgram = "/usr/bin/zip";

struct Step {
    std::string program;
    std::vector<std::string> args;
    std::optional<std::string> output;  // the file the step must leave; none when it fills a folder

    bool operator==(const Step&) const = default;
};

// The step as the log and the interface show it: the program, then the arguments; an argument
// holding a space is written as a quoted literal. Nothing executes this text.
std::string step_label(const Step& step);

// kicad-cli with the table's arguments, "--output" and output_folder/name (or output_folder + "/"
// when the step fills the folder), then the input. "Select kicad-cli under Tools." without one.
Result<Step> kicad_cli_step(const std::string& kicad, const std::string& output_folder, const std::string& input,
                            const std::vector<std::string_view>& table, std::optional<std::string_view> output_name);

// The DRC step of a task: schematic parity when a local schematic lies beside the board (not for
// the router), zone refill on KiCad 10, saving the routed copy, and the strict form.
Result<Step> drc_args(Task task, bool kicad10, const std::string& kicad, const std::string& export_folder,
                      const std::string& board, std::string_view output_name, bool strict);

// The plan of a task on the design, writing into the export folder, or one text for the user.
Result<std::vector<Step>> build_ee_plan(Task task, const Paths& tools, const std::string& design,
                                        const std::string& export_folder, bool kicad10);

}  // namespace brindlex::ee
