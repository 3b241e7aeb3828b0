// Counting the check reports KiCad wrote. A report that is missing or shaped unexpectedly
// gives null rather than a guess, so a zero in the summary always means "checked, none found".
#include "ee/cli/pcb_summary.h"

#include "ee/read_file.h"

namespace brindlex::ee {
namespace {

const nlohmann::json::array_t* array_member(const std::optional<nlohmann::json>& report, const char* key) {
    if (!report || !report->is_object()) return nullptr;
    auto member = report->find(key);
    if (member == report->end() || !member->is_array()) return nullptr;
    return member->get_ptr<const nlohmann::json::array_t*>();
}

std::optional<std::uint64_t> array_length(const std::optional<nlohmann::json>& report, const char* key) {
    const auto* array = array_member(report, key);
    if (!array) return std::nullopt;
    return array->size();
}

nlohmann::json count_or_null(const std::optional<std::uint64_t>& count) {
    return count ? nlohmann::json(*count) : nlohmann::json(nullptr);
}

}  // namespace

ErcCount count_erc_violations(const nlohmann::json::array_t& sheets) {
    ErcCount total;
    for (const auto& sheet : sheets) {
        const nlohmann::json::array_t* violations = nullptr;
        if (sheet.is_object())
            if (auto member = sheet.find("violations"); member != sheet.end() && member->is_array())
                violations = member->get_ptr<const nlohmann::json::array_t*>();
        if (!violations) return ErcCount{0, true};
        total.count += violations->size();
    }
    return total;
}

PcbBuildSummary summarize_pcb_build(const JobReport& report, const std::string& project_folder) {
    std::string folder = report.directory;
    if (folder.empty() || folder.front() != '/')
        folder = project_folder.empty() ? folder : project_folder + "/" + folder;

    auto before = read_json_file_in(folder, "before-drc.json");
    auto drc = read_json_file_in(folder, "drc.json");
    auto erc = read_json_file_in(folder, "erc.json");

    PcbBuildSummary summary;
    summary.directory = report.directory;
    summary.files = report.files;
    summary.ok = report.ok;
    summary.drc_issues = array_length(drc, "violations");
    summary.mismatches = array_length(drc, "schematic_parity");
    summary.open_after = array_length(drc, "unconnected_items");
    summary.open_before = array_length(before, "unconnected_items");
    if (const auto* sheets = array_member(erc, "sheets")) {
        ErcCount count = count_erc_violations(*sheets);
        if (!count.unknown) summary.erc_issues = count.count;
    }
    return summary;
}

std::string pcb_build_summary_json(const PcbBuildSummary& summary) {
    // A generic JSON object keeps its keys in byte order, which is the order of the summary.
    nlohmann::json object = {
        {"directory", summary.directory},
        {"drcIssues", count_or_null(summary.drc_issues)},
        {"ercIssues", count_or_null(summary.erc_issues)},
        {"files", summary.files},
        {"mismatches", count_or_null(summary.mismatches)},
        {"ok", summary.ok},
        {"openAfter", count_or_null(summary.open_after)},
        {"openBefore", count_or_null(summary.open_before)},
    };
    // The report's texts are already valid UTF-8; replacing keeps a stray byte from aborting.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace brindlex::ee
