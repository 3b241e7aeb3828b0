// The one call rule of the browser tools: which tool calls are well formed, which a read-only
// run may make, and the error result every refusal travels in (the drivers' auto-approval of
// the run's own tool applies it: agent/run/drivers.h).
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace brindlex {

// A tool call {name, arguments} (arguments absent counts as null). Pure: no side effects.
bool validate_browser_call(const nlohmann::json& request, bool read_only);

// {"content":[{"type":"text","text":TEXT}],"isError":true}
nlohmann::json tool_error_result(std::string_view text);

}  // namespace brindlex
