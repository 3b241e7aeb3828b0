// The `agent://line` payload, written in one pass (util/json_text.h), and its event.
#include "agent/run/agent_lines.h"

#include "agent/run/run_thread.h"
#include "lib/events.h"
#include "util/json_text.h"

namespace brindlex {

// Builds the event payload by appending to one string, then emits it. The line is JSON text held
// inside a JSON string, so {"a":1} goes out as "{\"a\":1}" and has to be parsed a second time.
std::string agent_line_payload(std::string_view thread_id, std::string_view run_id, const nlohmann::json& line) {
    std::string payload;
    payload.reserve(512);
    payload += "{\"threadId\":";
    append_json_string(payload, thread_id);
    payload += ",\"runId\":";
    append_json_string(payload, run_id);
    payload += ",\"line\":\"";
    // Adds only the string's content, so the quotes around it are written by the lines before and
    // after.
    append_compact_json_as_string_content(payload, line);
    payload += "\"}";
    return payload;
}

void emit_agent_json_line(std::string_view thread_id, std::string_view run_id, const nlohmann::json& line) {
    emit_event(kAgentLineEvent, agent_line_payload(thread_id, run_id, line));
}

}  // namespace brindlex
