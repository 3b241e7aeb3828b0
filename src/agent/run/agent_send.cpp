// Starting a run: checks, command line, bridge, registration under the Agents lock, run thread.
#include "agent/run/agent_send.h"

#include <mutex>
#include <optional>

#include "agent/request/turn_checks.h"
#include "agent/run/agent_run.h"
#include "agent/run/command_line.h"
#include "agent/run/run_thread.h"
#include "browser_mcp/bridge.h"
#include "platform/own_executable.h"

namespace brindlex {
namespace {

// The bridge when the run gets one, with the command line pointed at it. Its thread is started
// here, before the registry lock is taken.
Result<std::optional<RunBridge>> make_bridge(const TurnRequest& req, AgentCommand& command) {
    auto socket_name = bridge_socket_name(req);
    if (!socket_name) return std::optional<RunBridge>();
    std::string executable = TRY(platform::own_executable_path());
    OpenedBridge opened = TRY(open_run_bridge(*socket_name));
    add_bridge_to_command(command, req, executable, opened.bridge.socket_path(), *socket_name);

    BridgeConfig config;
    config.listener = std::move(opened.listener);
    config.stop = opened.bridge.stop_flag();
    config.cwd = req.cwd;
    config.thread_id = req.thread_id;
    config.run_id = req.run_id;
    config.browser = *socket_name == kPageSocket;
    config.read_only = req.access == "plan";
    TRY_VOID(start_run_bridge_thread(std::move(config)));
    return std::optional<RunBridge>(std::move(opened.bridge));
}

}  // namespace

Result<void> start_agent_run(TurnRequest req, const Agents& agents) {
    TRY_VOID(check_turn_request(req));
    AgentCommand command = TRY(build_agent_command(req));
    // Declared before the lock: on a refusal the lock is released first, then the bridge stopped.
    std::optional<RunBridge> bridge = TRY(make_bridge(req, command));
    bool structured = is_structured_provider(req.provider);

    std::unique_lock guard(agents->lock);
    if (agents->map.count(req.thread_id)) {
        guard.unlock();
        return fail("This thread already has a running command or agent");
    }
    AgentChild child = TRY(spawn_agent_process(command));
    StderrTail tail = TRY(spawn_stderr_tail(std::move(child.stderr_pipe)));
    auto [sender, receiver] = make_inbox();
    pid_t pid = child.pid();
    agents->map.emplace(
        req.thread_id,
        AgentRun{req.run_id, structured ? std::optional<InboxSender>(sender) : std::optional<InboxSender>(), pid});
    guard.unlock();

    std::string thread_id = req.thread_id;
    RunContext context{std::move(req),      structured,      std::move(child),  std::move(sender),
                       std::move(receiver), std::move(tail), std::move(bridge), agents};
    auto started = start_run_thread(std::move(context));
    if (!started.ok()) {
        // Nobody will end this run: take it out again (the dropped context killed the child).
        std::lock_guard relock(agents->lock);
        agents->map.erase(thread_id);
        return started;
    }
    return {};
}

}  // namespace brindlex
