// Stopping a thread's run: an interrupt through the driver (Claude Code, Codex) or SIGINT to the
// process group (other kinds), and SIGKILL 1.5 seconds later if the same process still runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "agent/run/agent_run.h"

namespace brindlex {

inline constexpr auto kStopEscalationDelay = std::chrono::milliseconds(1500);

// True when a run of the thread (and of `run_id`, when given) was found and a stop started.
bool agent_stop(const Agents& agents, const std::string& thread_id, const std::optional<std::string>& run_id);

// The escalation thread's body: after the delay, SIGKILL to the group when the thread's entry
// still has the same process id.
void escalate_stop(const std::string& thread_id, const Agents& agents, pid_t pid);
void spawn_stop_escalation(const std::string& thread_id, const Agents& agents, pid_t pid);

}  // namespace brindlex
