// The Beacon sample board: whether its generator can run (the managed router's Python and a
// KiCad library installation), the generator run itself, and the placement of the Beacon files
// into a fresh export folder (the generator's output, or the stored copy).
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "ee/paths.h"
#include "lib/result.h"

namespace brindlex::ee {

struct BeaconPrerequisites {
    std::string python;     // the managed KiCad Routing Tools interpreter (not checked here)
    std::string libraries;  // KiCad's shared folder with symbols, footprints and template
};

// Both prerequisites of the resolved tools, or nothing (then the stored copy is used).
std::optional<BeaconPrerequisites> find_beacon_prerequisites(const Paths& tools);

// "{python} -I -S - input --libraries {libraries} < design_beacon.py", as the log shows it.
std::string beacon_generator_label(const BeaconPrerequisites& prerequisites);

// Runs the script on standard input in the export folder, making its "input" folder; the
// script's standard output, or a failure text (the runner's, or the script's own message).
Result<std::string> run_beacon_generator(const std::string& python, const std::string& libraries,
                                         const std::string& export_folder, const std::atomic<bool>& cancel);

// design_beacon.py, README.md, pin-map.json (its `source` naming the routed board) and the
// design files beside the outputs; the design files in "input" unless the generator made them.
Result<void> place_beacon_files(const std::string& export_folder, const std::string& directory, bool generated);

}  // namespace brindlex::ee
