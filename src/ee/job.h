// One electrical job as the runner receives it, the report it answers with, how both travel as
// JSON, and the registry of the jobs that run.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ee/paths.h"
#include "lib/registry.h"
#include "lib/result.h"

namespace brindlex::ee {

enum class Task { Drc, Erc, Bom, Netlist, Glb, Step, Fabrication, Router, Freerouting, Build, Beacon };

// "drc", "erc", ... "beacon": how a task travels, and the prefix of its export folder.
std::string_view task_word(Task task);
std::optional<Task> task_from_word(std::string_view word);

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

// The reader's reasons on failure ("missing field `task`", "unknown variant `Drc`, expected one
// of ...", "invalid type: integer `5`, expected a string"), for the dispatcher's argument text.
Result<Paths> paths_from_json(const nlohmann::json& value);
Result<Job> job_from_json(const nlohmann::json& value);

// {directory, log, ok, files} in that order.
nlohmann::ordered_json report_json(const JobReport& report);

}  // namespace brindlex::ee

namespace brindlex {

// The jobs that run, by id, each with the flag that cancels it: the shared registry "Jobs".
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
using JobsMap = LockedMap<CancelFlag>;
inline Registry<JobsMap> jobs_state{"Jobs"};
inline JobsMap& jobs_registry() { return jobs_state.get(); }

}  // namespace brindlex
