// How both protocol drivers put a message on `agent://line`: the compact JSON text of the value
// inside the event's {threadId, runId, line} payload, written in one pass each
// (util/json_text.h). Forwarding every streamed token goes through here; the text is the same
// byte for byte as the general-purpose writer's.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace brindlex {

// The `agent://line` payload {threadId, runId, line} whose `line` is the value's compact text.
std::string agent_line_payload(std::string_view thread_id, std::string_view run_id, const nlohmann::json& line);

// Emits that payload as `agent://line`.
void emit_agent_json_line(std::string_view thread_id, std::string_view run_id, const nlohmann::json& line);

}  // namespace brindlex
