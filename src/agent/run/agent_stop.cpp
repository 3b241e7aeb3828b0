// Stop requests, SIGINT to plain runs and the SIGKILL escalation 1.5 seconds later.
#include "agent/run/agent_stop.h"

#include <signal.h>

#include <mutex>
#include <thread>

#include "agent/run/agent_run.h"
#include "transport/detached_thread.h"

namespace brindlex {

bool agent_stop(const Agents& agents, const std::string& thread_id, const std::optional<std::string>& run_id) {
    std::lock_guard guard(agents->lock);
    auto it = agents->map.find(thread_id);
    if (it == agents->map.end()) return false;
    const AgentRun& run = it->second;
    if (run_id && *run_id != run.run_id) return false;
    pid_t pid = run.pid;
    if (run.inbox) {
        (void)run.inbox->send(TransportMessage{TransportMessage::Stop{}});
    } else if (pid >= 2) {
        ::kill(-pid, SIGINT);
    }
    spawn_stop_escalation(thread_id, agents, pid);
    return true;
}

void escalate_stop(const std::string& thread_id, const Agents& agents, pid_t pid) {
    std::this_thread::sleep_for(kStopEscalationDelay);
    bool still_running = false;
    {
        std::lock_guard guard(agents->lock);
        auto it = agents->map.find(thread_id);
        still_running = it != agents->map.end() && it->second.pid == pid;
    }
    if (still_running && pid >= 2) ::kill(-pid, SIGKILL);
}

void spawn_stop_escalation(const std::string& thread_id, const Agents& agents, pid_t pid) {
    // Without the thread the stop still has its interrupt or SIGINT; nothing more can be done.
    (void)spawn_detached([thread_id, agents, pid] { escalate_stop(thread_id, agents, pid); });
}

}  // namespace brindlex
