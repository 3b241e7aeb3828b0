// Starting and stopping agent children (posix_spawn, process groups, signals).
#include "transport/agent_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

#include "util/os_error.h"
#include "util/runner.h"
#include "util/utf8.h"

extern char** environ;

namespace brindlex {
namespace {

// Colour codes would end up inside the JSON lines and the interface's output view.
constexpr std::pair<const char*, const char*> kAgentEnvironment[] = {{"NO_COLOR", "1"}, {"FORCE_COLOR", "0"}};

bool names_entry(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=';
}

std::vector<std::string> child_environment(const AgentCommand& command) {
    std::vector<std::pair<std::string, std::string>> added;
    for (const auto& [name, value] : kAgentEnvironment) added.emplace_back(name, value);
    for (const auto& entry : command.extra_env) added.push_back(entry);

    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const auto& [name, _] : added) replaced = replaced || names_entry(entry, name);
        if (!replaced) entries.emplace_back(entry);
    }
    for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

Result<PipeEnds> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
    return PipeEnds{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

Result<AgentChild> spawn(const AgentCommand& command) {
    // A bare name goes through the program rule here: the system's own search would also try
    // relative PATH entries, which resolve inside the project folder.
    std::string path = command.program;
    if (path.empty() || path.front() != '/') {
        auto found = find_on_path(path);
        if (!found) return os_error(ENOENT);
        path = *found;
    }

    PipeEnds in = TRY(make_pipe());
    PipeEnds out = TRY(make_pipe());
    PipeEnds err = TRY(make_pipe());

    SpawnSetup setup;
    posix_spawn_file_actions_addchdir_np(&setup.actions, command.cwd.c_str());
    posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);

    // The application ignores SIGPIPE; its children get the default back and an empty mask.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argv_texts;
    argv_texts.reserve(command.args.size() + 1);
    argv_texts.push_back(path);
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    auto argv = pointers(argv_texts);
    auto env_texts = child_environment(command);
    auto envp = pointers(env_texts);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (rc != 0) return os_error(rc);
    // Only the parent's ends stay open here, so end of output means every writer has gone.
    return AgentChild{ChildProcess(pid, true), std::move(in.write), std::move(out.read), std::move(err.read)};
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
