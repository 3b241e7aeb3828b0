// The three shared registries (electrical jobs, agent runs, terminal sessions), created once
// at start-up and alive until exit, and the clean-up the application does at its final exit.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "lib/result.h"

namespace brindlex {

struct AgentRun;    // agent/run/agent_run.h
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

// A new shared handle to an empty locked map (Agents and Ptys).
template <typename V>
std::shared_ptr<LockedMap<V>> new_shared_map() {
    return std::make_shared<LockedMap<V>>();
}

// Start-up: registers Jobs, Agents and Ptys, in that order. A second call is fatal.
void register_registries();

// Lookups; a registry that was never registered is fatal (the message names it).
JobsMap& jobs_registry();
Agents agents_registry();
Ptys ptys_registry();
inline JobsMap& try_jobs_state() { return jobs_registry(); }
inline Ptys find_ptys_state() { return ptys_registry(); }

// The final exit event: flags every job, kills every agent run's process group, ends every
// terminal session, then waits (at most 2 s) for the flagged jobs to leave the registry. Takes
// the three locks one after another, never two at once.
void handle_app_exit();
// The same work on given registries (handle_app_exit passes the registered ones).
void clean_up_registries(JobsMap& jobs, AgentsMap& agents, PtysMap& ptys);

// Ends a terminal session's work without waiting for it: SIGTERM to the terminal's foreground
// process group (when greater than 1 and not ours) of a child that still runs, then the child
// is killed. Used at exit and by pty_kill.
Result<void> terminate_preview_group(PtySession& session);
// Its first half: true when the child has already exited (nothing was signalled), false when
// the foreground group got its SIGTERM (or had none to get) and the child is to be ended.
Result<bool> signal_preview_group(PtySession& session);

}  // namespace brindlex
