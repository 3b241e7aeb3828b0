// What a run thread owns, and what a protocol driver gets to drive one Claude Code or Codex turn.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/request/turn_request.h"
#include "agent/run/agent_run.h"
#include "browser_mcp/bridge.h"
#include "lib/result.h"
#include "transport/agent_process.h"
#include "transport/inbox.h"
#include "transport/stderr_tail.h"

namespace brindlex {

// The run's two events; every event of a run is emitted by its run thread, so they arrive in order.
void emit_agent_line(const std::string& thread_id, const std::string& run_id, std::string_view line);
void emit_agent_exit(const std::string& thread_id, const std::string& run_id, std::optional<int> code,
                     std::string_view stderr_text);

// Where a driver sends the messages it forwards: `agent://line` with the run's ids.
struct RunEvents {
    std::string thread_id;
    std::string run_id;
    void line(std::string_view text) const { emit_agent_line(thread_id, run_id, text); }
};

struct RunContext {
    TurnRequest request;
    bool structured = false;  // "claude" and "codex": a protocol driver runs the turn
    AgentChild child;         // its standard error already belongs to the stderr tail thread
    InboxSender sender;
    InboxReceiver inbox;
    StderrTail stderr_tail;
    std::optional<RunBridge> bridge;
    Agents agents;
};

// A protocol driver reads the inbox, writes the child's standard input and starts the stdout
// reader itself. It returns when the turn has ended or was stopped (success) or with the text
// of a failure; the run thread then stops the child and closes the run.
struct DriverSession {
    const TurnRequest& request;
    AgentChild& child;
    InboxSender& sender;
    InboxReceiver& inbox;
    const RunEvents& events;
};

using ProtocolDriver = Result<void> (*)(DriverSession& session);

}  // namespace brindlex
