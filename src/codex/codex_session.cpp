// Codex runs as the run thread starts them, and the two app-server writes the catalogue probe
// shares: the driver wired to the run's child, inbox and events, its request's screenshots,
// allowance offers and browser-tool verdict.
#include "codex/codex_session.h"

#include "agent/run/agent_lines.h"
#include "agent/run/drivers.h"
#include "allowances/allowance.h"
#include "codex/codex_protocol.h"
#include "screenshots/screenshot.h"
#include "transport/stdout_reader.h"

namespace brindlex {

Result<void> codex::codex_initialize(const UniqueFd& stdin_pipe) {
    return write_json_line(stdin_pipe, codex::initialize_request());
}

Result<void> codex::reply_unhandled_request(const UniqueFd& stdin_pipe, const nlohmann::json& id) {
    return write_json_line(stdin_pipe, codex::unhandled_reply(id));
}

// The lambdas capture the session and its request by reference, so the session must outlive the
// returned ports. run refers to the session's own request, so it stays valid after this function
// returns.
codex::DriverPorts codex_ports(DriverSession& session) {
    const TurnRequest& run = session.request;
    codex::DriverPorts ports;
    ports.write = [&session](const nlohmann::json& value) { return write_json_line(session.child.stdin_pipe, value); };
    ports.emit = [&session](const nlohmann::json& value) {
        emit_agent_json_line(session.events.thread_id, session.events.run_id, value);
    };
    ports.turn_input = [&run] { return attach_screenshots("codex", run.prompt, run.screenshots); };
    ports.offer_allowance = [&run](nlohmann::json line) { return offer_allowance(run, std::move(line)); };
    ports.browser_tool_allowed = [&run](std::string_view tool, const nlohmann::json& arguments) {
        return browser_tool_auto_approved(run, tool, arguments);
    };
    return ports;
}

// start_deadline is left at its default here; drive_codex_session sets it afterwards.
codex::SessionOptions codex_options(const TurnRequest& run) {
    codex::SessionOptions options;
    options.cwd = run.cwd;
    options.access = run.access;
    options.model = run.model;
    options.effort = run.effort;
    options.resume = run.resume;
    options.compact = run.compact;
    return options;
}

Result<void> drive_codex_session(DriverSession& session) {
    // A default-built options object supplies the deadline, so the standard value is kept in one
    // place.
    return drive_codex_session(session, codex::SessionOptions{}.start_deadline);
}

Result<void> drive_codex_session(DriverSession& session, std::chrono::nanoseconds start_deadline) {
    // Checked before the reader starts, so a child without an input pipe fails without a reader
    // being launched.
    if (!session.child.stdin_pipe) return fail("The agent's input is not available");
    // Has to come before the session runs, because the driver waits on the inbox that this reader
    // fills.
    TRY_VOID(spawn_stdout_reader(session.child, session.sender));
    auto options = codex_options(session.request);
    options.start_deadline = start_deadline;
    auto ports = codex_ports(session);
    // Runs on the calling thread until the turn ends, so the local options and ports outlive the
    // session that refers to them.
    return codex::run_codex_session(options, ports, session.inbox);
}

}  // namespace brindlex
