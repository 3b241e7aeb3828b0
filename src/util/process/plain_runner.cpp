// The plain runner: no time limit, no output cap, the child stays in our process group.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "util/os_error.h"
#include "util/process/child_process.h"
#include "util/process/runner.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Feeds the child's standard input and closes it; nobody waits for it and its failures do not
// matter (a child that stops reading has its own say in the exit status).
void start_stdin_writer(UniqueFd fd, std::string bytes) {
    try {
        std::thread([fd = std::move(fd), bytes = std::move(bytes)]() {
            std::string_view rest(bytes);
            while (!rest.empty()) {
                ssize_t n = ::write(fd.get(), rest.data(), rest.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return;
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
        }).detach();
    } catch (const std::exception&) {
        // No thread: the input is dropped like any other write failure; fd closes here.
    }
}

// Reads both pipes to their ends with one wait on both; the first read error is kept.
Result<void> drain(UniqueFd& out, UniqueFd& err, std::string& out_bytes, std::string& err_bytes) {
    char buffer[8192];
    struct Stream {
        UniqueFd& fd;
        std::string& bytes;
    } streams[] = {{out, out_bytes}, {err, err_bytes}};
    while (out || err) {
        struct pollfd p[2];
        nfds_t count = 0;
        Stream* which[2];
        for (auto& s : streams) {
            if (!s.fd) continue;
            p[count] = {s.fd.get(), POLLIN, 0};
            which[count++] = &s;
        }
        if (::poll(p, count, -1) < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (p[i].revents == 0) continue;
            ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                which[i]->bytes.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                which[i]->fd.reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                return os_error(errno);
            }
        }
    }
    return {};
}

}  // namespace

Result<CommandOutput> run_cli_no_timeout(const std::string& program, const std::vector<std::string>& args,
                                         const std::optional<std::string>& cwd,
                                         const std::optional<std::string>& stdin_bytes,
                                         const std::vector<std::pair<std::string, std::string>>& environment) {
    auto path = find_on_path(program);
    if (!path) return fail("`" + program + "` was not found on your PATH");

    SpawnRequest request{*path, program, args, cwd, stdin_bytes.has_value(), false, false, kChildEnvironment};
    request.environment.insert(request.environment.end(), environment.begin(), environment.end());
    auto spawned = spawn_child(request);
    if (!spawned) return fail("could not start " + program + ": " + spawned.message());

    if (stdin_bytes) start_stdin_writer(std::move(spawned->stdin_pipe), *stdin_bytes);

    std::string out_bytes, err_bytes;
    auto drained = drain(spawned->stdout_pipe, spawned->stderr_pipe, out_bytes, err_bytes);
    // Close our ends before waiting, so a child still writing after a read error is not stuck.
    spawned->stdout_pipe.reset();
    spawned->stderr_pipe.reset();
    auto status = spawned->child.wait();
    if (!drained) return std::move(drained).error();
    if (!status) return std::move(status).error();
    return CommandOutput{utf8_lossy(out_bytes), utf8_lossy(err_bytes), *status};
}

}  // namespace brindlex
