// How both protocol drivers put a message on `agent://line`: the compact JSON text of the value
// inside the event's {threadId, runId, line} payload, written in one pass each. Forwarding every
// streamed token goes through here, and the general-purpose writer took several microseconds
// per line; the text is the same byte for byte.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace brindlex {

// The value as compact JSON text, identical to nlohmann's dump(): members in the order the
// object holds them, ", / :" without spaces, text escaped only where JSON requires it (invalid
// UTF-8 replaced by U+FFFD).
void append_compact_json(std::string& out, const nlohmann::json& value);
std::string compact_json(const nlohmann::json& value);

// A JSON string literal of the text, escaped as nlohmann's dump() escapes it.
void append_json_string(std::string& out, std::string_view text);

// The `agent://line` payload {threadId, runId, line} whose `line` is the value's compact text.
std::string agent_line_payload(std::string_view thread_id, std::string_view run_id, const nlohmann::json& line);

// Emits that payload as `agent://line`.
void emit_agent_json_line(std::string_view thread_id, std::string_view run_id, const nlohmann::json& line);

}  // namespace brindlex
