// The one call rule of the browser tools: which tool calls are well formed, which a read-only
// run may make, the error result every refusal travels in, and the drivers' auto-approval.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "agent/request/turn_request.h"

namespace brindlex {

// A tool call {name, arguments} (arguments absent counts as null). Pure: no side effects.
bool validate_browser_call(const nlohmann::json& request, bool read_only);

// {"content":[{"type":"text","text":TEXT}],"isError":true}
nlohmann::json tool_error_result(std::string_view text);

// True when a driver may allow a permission request for the run's own browser tool without
// asking: the run shares the tab (or the tool is "start_preview") and the call passes the rule,
// read-only in "plan". `tool` is the bare name, without the agent's prefix.
bool browser_tool_auto_approved(const TurnRequest& run, std::string_view tool, const nlohmann::json& arguments);

}  // namespace brindlex
