// The Codex driver as a run thread calls it: wires the driver's logic to the run's child, inbox,
// events, screenshots, allowance offers and browser-tool verdict.
#pragma once

#include <chrono>

#include "agent/run/run_context.h"
#include "codex/codex_driver.h"

namespace brindlex {

namespace codex {
// The initialize request, written to an app-server's standard input.
Result<void> codex_initialize(const UniqueFd& stdin_pipe);
// The -32601 error answer to a server request this client does not handle.
Result<void> reply_unhandled_request(const UniqueFd& stdin_pipe, const nlohmann::json& id);
}  // namespace codex

// One Codex turn with the standard 60-second start deadline.
Result<void> drive_codex_session(DriverSession& session);
Result<void> drive_codex_session(DriverSession& session, std::chrono::nanoseconds start_deadline);

// The driver's ports and options for a run: its child's input, its events, its request.
codex::DriverPorts codex_ports(DriverSession& session);
codex::SessionOptions codex_options(const TurnRequest& run);

}  // namespace brindlex
