// The MCP tool server the agents start: the seven browser tool definitions and the answer to
// one JSON-RPC message line.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace brindlex {

struct McpServerOptions {
    std::string socket_path;  // the run's bridge socket ("page" or "preview")
    bool read_only = false;
};

// The tools the server lists for its socket kind and access.
nlohmann::ordered_json browser_tool_definitions(const McpServerOptions& options);

// The response line (compact JSON, no newline) to one input line, or nothing for a line that
// is not a JSON object with an "id" (notifications, garbage). A tools/call waits for the bridge.
std::optional<std::string> answer_mcp_message(const McpServerOptions& options, std::string_view line);

}  // namespace brindlex
