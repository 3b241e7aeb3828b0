// One electrical job as the runner receives it, and the report it answers with.
#pragma once

#include <string>
#include <vector>

#include "ee/paths.h"

namespace brindlex::ee {

enum class Task { Drc, Erc, Bom, Netlist, Glb, Step, Fabrication, Router, Freerouting, Build, Beacon };

struct Job {
    std::string id;      // also the job's key in the registry and in every progress event
    std::string root;    // the project folder
    std::string source;  // the design file relative to root (unused by Beacon)
    Task task = Task::Build;
    Paths config;
};

struct JobReport {
    std::string directory;  // the export folder, relative to the canonical project folder
    std::string log;
    bool ok = false;
    std::vector<std::string> files;  // relative to the project folder, ascending byte order
};

}  // namespace brindlex::ee
