// The terminal session's child and the master's view of the foreground process group.
#include "pty/pty_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "util/os_error.h"

namespace brindlex {

PtyChild::PtyChild(PtyChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(other.reaped_), status_(other.status_) {}

// A released session whose child has ended leaves no zombie; a live child is not waited for.
PtyChild::~PtyChild() {
    if (pid_ > 0 && !reaped_) (void)try_wait();
}

Result<std::optional<int>> PtyChild::try_wait() {
    if (reaped_) return std::optional<int>{status_};
    if (pid_ <= 0) return fail("No child process");
    int raw = 0;
    pid_t got = ::waitpid(pid_, &raw, WNOHANG);
    if (got < 0) return fail(os_error_text(errno));
    if (got == 0) return std::optional<int>{};
    reaped_ = true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return std::optional<int>{status_};
}

Result<void> PtyChild::kill() {
    if (reaped_) return {};
    if (pid_ <= 1) return fail("No child process");
    if (::kill(pid_, SIGHUP) != 0 && errno != ESRCH) return fail(os_error_text(errno));
    for (int check = 0; check < 5; ++check) {
        auto done = try_wait();
        if (!done.ok()) return std::move(done).error();
        if (*done) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return fail(os_error_text(errno));
    int raw = 0;
    pid_t got;
    do got = ::waitpid(pid_, &raw, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) return fail(os_error_text(errno));
    reaped_ = true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return {};
}

std::optional<pid_t> PtySession::foreground_group() const {
    if (!master) return std::nullopt;
    pid_t group = ::tcgetpgrp(master.get());
    if (group <= 0) return std::nullopt;
    return group;
}

}  // namespace brindlex
