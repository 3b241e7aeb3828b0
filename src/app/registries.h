// The three shared registries (electrical jobs, agent runs, terminal sessions), created once
// at start-up and alive until exit, and the clean-up the application does at its final exit.
// Each registry's type and lookup belong to its module (ee/job.h, agent/run/agent_run.h,
// pty/pty_session.h).
#pragma once

#include "agent/run/agent_run.h"
#include "ee/job.h"
#include "pty/pty_session.h"

namespace brindlex {

// Start-up: registers Jobs, Agents and Ptys, in that order. A second call is fatal.
void register_registries();

// The final exit event: flags every job, kills every agent run's process group, ends every
// terminal session, then waits (at most 2 s) for the flagged jobs to leave the registry. Takes
// the three locks one after another, never two at once.
void handle_app_exit();
// The same work on given registries (handle_app_exit passes the registered ones).
void clean_up_registries(JobsMap& jobs, AgentsMap& agents, PtysMap& ptys);

}  // namespace brindlex
