// Starting and stopping agent children (each the leader of its own process group).
#include "transport/agent_process.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

#include "util/os_error.h"
#include "util/process/runner.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Colour codes would end up inside the JSON lines and the interface's output view.
constexpr std::pair<const char*, const char*> kAgentEnvironment[] = {{"NO_COLOR", "1"}, {"FORCE_COLOR", "0"}};

Result<AgentChild> spawn(const AgentCommand& command) {
    // A bare name goes through the program rule here: the system's own search would also try
    // relative PATH entries, which resolve inside the project folder.
    std::string path = command.program;
    if (path.empty() || path.front() != '/') {
        auto found = find_on_path(path);
        if (!found) return os_error(ENOENT);
        path = *found;
    }

    SpawnRequest request{path, path, command.args, command.cwd, true, false, true, {}};
    for (const auto& [name, value] : kAgentEnvironment) request.environment.emplace_back(name, value);
    for (const auto& entry : command.extra_env) request.environment.push_back(entry);
    SpawnedChild spawned = TRY(spawn_child(request));
    return AgentChild{std::move(spawned.child), std::move(spawned.stdin_pipe), std::move(spawned.stdout_pipe),
                      std::move(spawned.stderr_pipe)};
}

}  // namespace

Result<AgentChild> spawn_agent_process(const AgentCommand& command) {
    auto child = spawn(command);
    if (!child.ok()) return fail("Could not start " + utf8_lossy(command.program) + ". " + child.message());
    return child;
}

Result<void> write_json_line(const UniqueFd& stdin_pipe, const nlohmann::json& value) {
    if (!stdin_pipe) return os_error(EBADF);
    std::string text;
    try {
        text = value.dump();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    text.push_back('\n');
    std::string_view rest(text);
    while (!rest.empty()) {
        ssize_t n = ::write(stdin_pipe.get(), rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void stop_agent_process(AgentChild& child) {
    child.stdin_pipe.reset();
    for (int attempt = 0; attempt < 60; ++attempt) {
        auto status = child.process.try_wait();
        if (status.ok() && status->has_value()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Group-wide, so grandchildren that hold the pipes go too; never after the child was reaped.
    if (child.pid() >= 2) child.process.kill_all();
    (void)child.process.wait();
}

}  // namespace brindlex
