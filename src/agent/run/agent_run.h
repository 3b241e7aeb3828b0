// The registry entry of a running agent run (one per thread id).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "transport/inbox.h"

namespace brindlex {

struct AgentRun {
    std::string run_id;
    std::optional<InboxSender> inbox;  // Claude Code and Codex runs: reaches the protocol driver
    pid_t pid = 0;                     // the child's process id, also its process-group id
};

}  // namespace brindlex
