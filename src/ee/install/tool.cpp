// One row per tool; words and names are read from the same table.
#include "ee/install/tool.h"

namespace brindlex::ee {
namespace {

// Turns a Tool into its word or display name and a word back into its Tool. All of it rests on one
// constant table: tool to text is an index, word to tool a scan that yields nullopt when no row
// matches.
struct ToolRow {
    Tool tool;
    std::string_view word;
    std::string_view display_name;
};

constexpr ToolRow kTools[] = {
    {Tool::Kicad, "kicad", "KiCad"},
    {Tool::Router, "router", "KiCad Routing Tools"},
    {Tool::Freerouting, "freerouting", "Freerouting"},
};

// The enum value is the index, so the rows must keep the enum's order: Tool::Router is 1 and picks
// the second row.
const ToolRow& row(Tool tool) { return kTools[static_cast<int>(tool)]; }

}  // namespace

std::string_view tool_word(Tool tool) { return row(tool).word; }
std::string_view tool_display_name(Tool tool) { return row(tool).display_name; }

std::optional<Tool> tool_from_word(std::string_view word) {
    for (const auto& entry : kTools)
        if (entry.word == word) return entry.tool;
    return std::nullopt;
}

nlohmann::json installed_tools_json(const std::vector<Tool>& tools) {
    auto words = nlohmann::json::array();
    for (Tool tool : tools) words.push_back(std::string(tool_word(tool)));
    return words;
}

}  // namespace brindlex::ee
