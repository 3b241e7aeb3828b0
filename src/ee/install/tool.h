// The three installable electrical tools, their words and display names.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace brindlex::ee {

// In this order wherever tools are listed or installed.
enum class Tool { Kicad, Router, Freerouting };

// "kicad", "router", "freerouting": how a tool travels in JSON and on the command line.
std::string_view tool_word(Tool tool);
std::optional<Tool> tool_from_word(std::string_view word);
// "KiCad", "KiCad Routing Tools", "Freerouting": progress lines and failure texts.
std::string_view tool_display_name(Tool tool);

// The tools' words as a JSON array, in the given order.
nlohmann::json installed_tools_json(const std::vector<Tool>& tools);

}  // namespace brindlex::ee
