// The browser-tool verdict the protocol drivers ask before allowing a call of the run's own
// browser tool server without the user: the one place where the drivers meet the browser
// subsystem's call validation.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "agent/turn_request.h"

namespace brindlex {

// True only when the call may go ahead unasked: the run shares the browser tab (or the tool is
// "start_preview") and the call passes validation, read-only in "plan" access. `tool` is the
// name without the agent's prefix, `arguments` the call's input (null when absent).
bool browser_tool_verdict(const TurnRequest& run, std::string_view tool, const nlohmann::json& arguments);

}  // namespace brindlex
