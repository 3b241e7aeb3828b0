// The registry entry of a running agent run (one per thread id), and the registry of them all.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "lib/registry.h"
#include "transport/inbox.h"

namespace brindlex {

struct AgentRun {
    std::string run_id;
    std::optional<InboxSender> inbox;  // Claude Code and Codex runs: reaches the protocol driver
    pid_t pid = 0;                     // the child's process id, also its process-group id
};

// The running agent runs by thread id: the shared registry "Agents".
using AgentsMap = LockedMap<AgentRun>;
using Agents = std::shared_ptr<AgentsMap>;
inline Registry<Agents> agents_state{"Agents"};
inline Agents agents_registry() { return agents_state.get(); }

}  // namespace brindlex
