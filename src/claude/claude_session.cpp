// Claude Code runs as the run thread starts them: the driver wired to the run's child, inbox and
// events, its request's screenshots, allowance offers and browser-tool verdict.
#include "claude/claude_session.h"

#include "agent/run/agent_lines.h"
#include "agent/run/drivers.h"
#include "allowances/allowance.h"
#include "screenshots/screenshot.h"
#include "transport/stdout_reader.h"

namespace brindlex {

// The callbacks refer to the session and its request without copying them, so the returned ports
// must not be used after the session is gone.
claude::DriverPorts claude_ports(DriverSession& session) {
    const TurnRequest& run = session.request;
    claude::DriverPorts ports;
    ports.write = [&session](const nlohmann::json& value) { return write_json_line(session.child.stdin_pipe, value); };
    ports.emit = [&session](const nlohmann::json& value) {
        emit_agent_json_line(session.events.thread_id, session.events.run_id, value);
    };
    ports.user_content = [&run] { return attach_screenshots("claude", run.prompt, run.screenshots); };
    ports.offer_allowance = [&run](nlohmann::json line) { return offer_allowance(run, std::move(line)); };
    ports.browser_tool_allowed = [&run](std::string_view tool, const nlohmann::json& input) {
        return browser_tool_auto_approved(run, tool, input);
    };
    return ports;
}

// The empty braces select the overload below with the default timings.
Result<void> drive_claude_session(DriverSession& session) { return drive_claude_session(session, {}); }

Result<void> drive_claude_session(DriverSession& session, const claude::DriverTimings& timings) {
    // Checked before the reader starts, so a child without an input fails here with a clear text
    // and nothing set in motion.
    if (!session.child.stdin_pipe) return fail("The agent's input is not available");
    // The reader must be running before the session starts, since the handshake waits on the inbox
    // that it fills.
    TRY_VOID(spawn_stdout_reader(session.child, session.sender));
    claude::SessionOptions options{session.request.access, session.request.prompt_suggestions, timings};
    // Options and ports are locals that the session only refers to. That holds because the call
    // below returns only when the turn is over.
    auto ports = claude_ports(session);
    return claude::run_claude_session(options, ports, session.inbox);
}

}  // namespace brindlex
