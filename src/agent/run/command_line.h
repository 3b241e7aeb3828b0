// The child's command line for each kind of run, and the bridge a run gets on top of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/request/turn_request.h"
#include "lib/result.h"
#include "transport/agent_process.h"

namespace brindlex {

inline constexpr std::string_view kBrowserMcpFlag = "--brindlex-browser-mcp";
inline constexpr std::string_view kBrowserMcpServer = "brindlex_browser";
inline constexpr std::string_view kPageSocket = "page";
inline constexpr std::string_view kPreviewSocket = "preview";

// Program, arguments and environment additions for the run, before any bridge; the working
// folder is the request's. Resolves the agent executable and, for Antigravity, reads the
// attached screenshots.
Result<AgentCommand> build_agent_command(const TurnRequest& req);

// "page", "preview" or nothing.
std::optional<std::string_view> bridge_socket_name(const TurnRequest& req);

// Points the agent at its bridge: this executable as an MCP server (Claude Code, Codex) or the
// two preview variables (Antigravity).
void add_bridge_to_command(AgentCommand& command, const TurnRequest& req, const std::string& executable,
                           const std::string& socket_path, std::string_view socket_name);

}  // namespace brindlex
