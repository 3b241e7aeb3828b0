// agent_control: hands the interface's steering text, decision or answers to a running turn's
// protocol driver and waits for it to confirm.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

#include "agent/run/agent_run.h"
#include "lib/result.h"
#include "transport/host_command.h"
#include "transport/inbox.h"

namespace brindlex {

inline constexpr auto kControlConfirmWait = std::chrono::seconds(10);

// A `Control` object ({type: "steer" | "approval" | "answers", ...}); the reader's reason on failure.
Result<HostCommand> decode_control(const nlohmann::json& value);

// The blocking part: send, then wait for the driver's one reply.
Result<void> deliver_agent_control(const InboxSender& inbox, HostCommand command,
                                   std::chrono::steady_clock::duration wait = kControlConfirmWait);

// Looks the run up (the lock is released before anything is sent) and delivers the command.
Result<void> agent_control(const Agents& agents, const std::string& thread_id, const std::string& run_id,
                           HostCommand command);

}  // namespace brindlex
