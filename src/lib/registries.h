// The three shared registries (electrical jobs, agent runs, terminal sessions), created once
// at start-up and alive until exit, and the clean-up the application does at its final exit.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brindlex {

struct AgentRun;    // agent/agent_run.h
struct PtySession;  // pty/pty_session.h

// One map behind one lock. Entries of Agents and Ptys are shared handles, so run threads and
// terminal readers can hold the registry.
template <typename V>
struct LockedMap {
    std::mutex lock;
    std::unordered_map<std::string, V> map;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
using JobsMap = LockedMap<CancelFlag>;
using AgentsMap = LockedMap<AgentRun>;
using PtysMap = LockedMap<std::shared_ptr<PtySession>>;

using Agents = std::shared_ptr<AgentsMap>;
using Ptys = std::shared_ptr<PtysMap>;

// Start-up: registers Jobs, Agents and Ptys, in that order. A second call is fatal.
void register_registries();

// Lookups; a registry that was never registered is fatal (the message names it).
JobsMap& jobs_registry();
Agents agents_registry();
Ptys ptys_registry();

// The final exit event: flags every job, kills every agent run's process group, ends every
// terminal session. Takes the three locks one after another, never two at once.
void handle_app_exit();

}  // namespace brindlex
