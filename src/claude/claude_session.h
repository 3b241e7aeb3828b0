// The Claude Code driver as a run thread calls it: wires the driver's logic to the run's child,
// inbox, events, screenshots, allowance offers and browser-tool verdict.
#pragma once

#include "agent/run/run_context.h"
#include "claude/claude_driver.h"

namespace brindlex {

// One Claude Code turn with the standard deadlines (45 s to start, 1.5 s for a suggestion).
Result<void> drive_claude_session(DriverSession& session);
Result<void> drive_claude_session(DriverSession& session, const claude::DriverTimings& timings);

// The driver's ports for a run: its child's input, its events, its request.
claude::DriverPorts claude_ports(DriverSession& session);

}  // namespace brindlex
