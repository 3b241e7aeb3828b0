// The working copy that routing and the full build work on, never the user's own files: the
// unrouted board and its rules in "input", the schematic, rules and library tables beside the
// outputs, ".routing" for the router and, for the managed KiCad Routing Tools, ".routing/source"
// with the router's clearance setting in the project file. Also the rule that brings the routed
// board back into the export folder.
#pragma once

#include <string>

#include "ee/job.h"
#include "ee/paths.h"
#include "lib/result.h"

namespace brindlex::ee {

// What step 13 of a routing job needs to know.
struct WorkingCopy {
    Task task = Task::Router;
    std::string design;  // the user's board (for Beacon, the board path in the export folder)
    std::string export_folder;
    std::string directory;   // the export folder relative to the project, as the report names it
    bool generated = false;  // the Beacon generator has made "input"
    Paths tools;             // resolved
};

// Build and Beacon: "input" and "fabrication", then the design files (the user's board with its
// schematic, rules and tables; or the Beacon files).
Result<void> prepare_route_design(const WorkingCopy& copy);

// The whole working copy of the tasks router, build and beacon (nothing for other tasks).
Result<void> prepare_working_copy(const WorkingCopy& copy);

// ".routing/source" for the managed router: the board, its rules, and its project file with
// kicad_routing_tools.same_net_pad_clearance set to 0.2 unless the design already says.
Result<void> read_project_rules(const std::string& board, const std::string& source);

// After a step whose output lies directly in ".routing": the folder is no link and the output
// is named as the board, which is then copied into the export folder as the routed board.
Result<void> apply_routed_output(const std::string& output, const std::string& export_folder,
                                 const std::string& copy_path);

}  // namespace brindlex::ee
