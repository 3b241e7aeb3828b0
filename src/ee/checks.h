// Report checks: whether kicad-cli's ERC and DRC reports and a build's fabrication folder let a
// job go on. Each check answers nothing (passed) or one text for the user; none changes a file.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace brindlex::ee {

// One JSON value and nothing after it but spaces, tabs, line feeds and carriage returns,
// nested at most 128 levels deep.
Result<nlohmann::json> parse_json_slice(std::string_view bytes);

// Every element of the array has a tolerated severity ("ignore", "warning", "excluded",
// "exclusion") or is marked excluded; `kind` is "ERC" or "DRC".
Result<void> check_report_severity(const nlohmann::json& value, std::string_view kind);

Result<void> check_erc_report(const std::string& path);
// The build's DRC: no errors, no difference between board and schematic, and, unless allowed
// (before routing), no open connection.
Result<void> check_drc_parity(const std::string& path, bool open_allowed);
// The fabrication task's strict DRC: nothing but tolerated items anywhere in the report.
Result<void> check_drc_report(const std::string& path);

// The build's fabrication folder before it is packed: only non-empty Gerber, drill and job
// files, with the copper, outline and drill outputs among them.
Result<void> check_fabrication_outputs(const std::string& export_folder);

bool has_drill_file(const std::vector<std::string>& files);
bool has_gerber_file(const std::vector<std::string>& files);

}  // namespace brindlex::ee
