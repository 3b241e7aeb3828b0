// The one-line result of the command-line board build, counted from the job's check reports.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ee/job.h"

namespace brindlex::ee {

struct ErcCount {
    std::uint64_t count = 0;
    bool unknown = false;  // some sheet was no object or had no "violations" array
};

// The sum of the lengths of every sheet's "violations" array, given the elements of the
// "sheets" array of erc.json.
ErcCount count_erc_violations(const nlohmann::json::array_t& sheets);

// Counts are absent when their report is missing, unreadable or not shaped as expected.
struct PcbBuildSummary {
    std::string directory;
    std::optional<std::uint64_t> drc_issues;
    std::optional<std::uint64_t> erc_issues;
    std::vector<std::string> files;
    std::optional<std::uint64_t> mismatches;
    bool ok = false;
    std::optional<std::uint64_t> open_after;
    std::optional<std::uint64_t> open_before;
};

// Reads before-drc.json, drc.json and erc.json from the report's export folder, taken relative
// to project_folder unless the report names an absolute folder.
PcbBuildSummary summarize_pcb_build(const JobReport& report, const std::string& project_folder);

// Compact JSON, keys in byte order, absent counts as null.
std::string pcb_build_summary_json(const PcbBuildSummary& summary);

}  // namespace brindlex::ee
