// Creation of the shared registries, and what the final exit does with them.
#include "app/registries.h"

#include <signal.h>

#include <chrono>
#include <thread>
#include <unordered_map>

namespace brindlex {
namespace {

constexpr std::chrono::seconds kJobsLeaveWithin{2};

}  // namespace

void register_registries() {
    if (jobs_state.created() || agents_state.created() || ptys_state.created())
        start_up_fault("the shared registries were registered twice");
    jobs_state.create();
    agents_state.create(new_shared_map<AgentRun>());
    ptys_state.create(new_shared_map<std::shared_ptr<PtySession>>());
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
