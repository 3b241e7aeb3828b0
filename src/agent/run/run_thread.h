// The run thread: drives one run to its end and closes it (bridge, registry entry, error tail,
// `agent://exit`).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/run/run_context.h"
#include "lib/result.h"

namespace brindlex {

inline constexpr const char* kAgentLineEvent = "agent://line";
inline constexpr const char* kAgentExitEvent = "agent://exit";

// The thread body.
void run_agent_turn(RunContext context);

// Starts run_agent_turn on a thread of its own, not joined. When that fails the context is
// dropped here, which kills the child and stops the bridge.
Result<void> start_run_thread(RunContext context);

// `stderr` of `agent://exit`: the tail as received, or after a driver failure its text (with
// the trimmed tail on a new line when the text says the agent "closed before" finishing).
std::string exit_stderr(const Result<void>& driver_outcome, const std::string& tail);

}  // namespace brindlex
