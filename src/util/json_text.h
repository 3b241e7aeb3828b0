// Compact JSON text written by hand, byte for byte what nlohmann's dump() writes, for the paths
// that write much of it: every streamed agent message and the deployment scan's answer. The
// general-purpose writer took several microseconds per message.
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

// A JSON string literal of the text, escaped as nlohmann's dump() escapes it: quotation marks,
// backslashes and control characters; the runs between them are copied whole.
void append_json_string(std::string& out, std::string_view text);

// The value's compact JSON text as the content of a JSON string (without its quotation marks),
// escaped once more: one message carried inside a string member of another.
void append_compact_json_as_string_content(std::string& out, const nlohmann::json& value);

}  // namespace brindlex
