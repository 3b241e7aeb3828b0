// Creation and lookup of the shared registries, and what the final exit does with them.
#include "lib/registries.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "agent/run/agent_run.h"
#include "pty/pty_session.h"
#include "util/os_error.h"

namespace brindlex {
namespace {

constexpr std::chrono::seconds kJobsLeaveWithin{2};

// Registered once, never destroyed: run threads and readers may outlive main's stack.
JobsMap* jobs_state = nullptr;
Agents* agents_state = nullptr;
Ptys* ptys_state = nullptr;

[[noreturn]] void fatal(const char* what) {
    std::cerr << "Brindlex: " << what << "\n";
    std::abort();
}

}  // namespace

void register_registries() {
    if (jobs_state || agents_state || ptys_state) fatal("the shared registries were registered twice");
    jobs_state = new JobsMap();
    agents_state = new Agents(new_shared_map<AgentRun>());
    ptys_state = new Ptys(new_shared_map<std::shared_ptr<PtySession>>());
}

JobsMap& jobs_registry() {
    if (!jobs_state) fatal("state not managed for the registry Jobs");
    return *jobs_state;
}

Agents agents_registry() {
    if (!agents_state) fatal("state not managed for the registry Agents");
    return *agents_state;
}

Ptys ptys_registry() {
    if (!ptys_state) fatal("state not managed for the registry Ptys");
    return *ptys_state;
}

Result<bool> signal_preview_group(PtySession& session) {
    auto status = session.child.try_wait();
    if (!status.ok()) return std::move(status).error();
    if (*status) return true;
    auto group = session.foreground_group();
    if (group && *group > 1 && *group != ::getpgrp()) {
        if (::kill(-*group, SIGTERM) != 0 && errno != ESRCH) return fail("Could not signal the preview process group");
    }
    return false;
}

Result<void> terminate_preview_group(PtySession& session) {
    auto exited = signal_preview_group(session);
    if (!exited.ok()) return std::move(exited).error();
    if (*exited) return {};
    auto killed = session.child.kill();
    if (killed.ok()) return {};
    auto again = session.child.try_wait();
    if (again.ok() && *again) return {};
    return std::move(killed).error();
}

void clean_up_registries(JobsMap& jobs, AgentsMap& agents, PtysMap& ptys) {
    {
        std::lock_guard guard(jobs.lock);
        for (auto& [id, flag] : jobs.map)
            if (flag) flag->store(true);
    }
    {
        std::unordered_map<std::string, AgentRun> runs;
        std::lock_guard guard(agents.lock);
        runs.swap(agents.map);
        for (auto& [thread, run] : runs)
            if (run.pid >= 2) ::kill(-run.pid, SIGKILL);
    }
    {
        std::lock_guard guard(ptys.lock);
        auto sessions = std::move(ptys.map);
        ptys.map.clear();
        for (auto& [id, session] : sessions) {
            if (!session) continue;
            bool stopped = session->started_with_command && terminate_preview_group(*session).ok();
            if (!stopped) (void)session->child.kill();
            // Jobs that outlived their shell (nohup, HUP ignored) are in its session still.
            (void)session->child.try_wait();
            session->child.end_session();
        }
    }
    // The process ends right after this hook, and a job's step runs in a process group of its
    // own that would outlive it: give the flagged jobs a moment to stop their steps and leave.
    const auto deadline = std::chrono::steady_clock::now() + kJobsLeaveWithin;
    for (;;) {
        {
            std::lock_guard guard(jobs.lock);
            if (jobs.map.empty()) break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void handle_app_exit() {
    JobsMap& jobs = jobs_registry();
    Agents agents = agents_registry();
    Ptys ptys = ptys_registry();
    clean_up_registries(jobs, *agents, *ptys);
}

}  // namespace brindlex
