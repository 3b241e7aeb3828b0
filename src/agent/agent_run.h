// The registry entry of a running agent run (one per thread id).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace brindlex {

class Inbox;  // transport/inbox.h: the run's message channel (Claude Code and Codex runs)

struct AgentRun {
    std::string run_id;
    std::shared_ptr<Inbox> inbox;  // null for runs without a protocol driver
    pid_t pid = 0;                 // the child's process id, also its process-group id
};

}  // namespace brindlex
