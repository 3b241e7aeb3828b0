// The terminal session's child, its flow control, and the master's view of the foreground
// process group.
#include "pty/pty_session.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/process_session.h"
#include "util/os_error.h"

namespace brindlex {
namespace {

// Ends, observes and throttles the child of one terminal. PtyChild notices an exit without
// reaping, so the process id stays taken until end_session has swept the session; kill runs
// hang_up, wait_or_kill and end_session in that order. PtyFlow counts emitted and acknowledged
// bytes under its own mutex and wakes the reader through an eventfd. The preview functions signal
// the terminal's foreground group before they turn to the child itself.
int status_of(const siginfo_t& info) { return info.si_code == CLD_EXITED ? info.si_status : -1; }

}  // namespace

// The source is left with pid -1, so its destructor neither sweeps nor reaps and one object alone
// owns the child.
PtyChild::PtyChild(PtyChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exited_(other.exited_), reaped_(other.reaped_), status_(other.status_) {}

// A released session whose child has ended leaves neither a zombie nor processes of its
// session behind; a child that still runs is not signalled.
PtyChild::~PtyChild() {
    if (pid_ > 0 && !reaped_) {
        (void)try_wait();
        end_session();
    }
}

Result<std::optional<int>> PtyChild::try_wait() {
    // The stored status also answers after the reaping, when waitid would no longer find the
    // child.
    if (exited_) return std::optional<int>{status_};
    if (pid_ <= 0) return fail("No child process");
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return fail(os_error_text(errno));
    // With WNOHANG, waitid also returns 0 when nothing has ended; the zeroed si_pid is what tells
    // the two apart.
    if (info.si_pid == 0) return std::optional<int>{};
    exited_ = true;
    status_ = status_of(info);
    return std::optional<int>{status_};
}

Result<void> PtyChild::hang_up() {
    if (exited_) return {};
    // Ids 0 and -1 would make kill address a whole group or every process it may signal.
    if (pid_ <= 1) return fail("No child process");
    if (::kill(pid_, SIGHUP) != 0 && errno != ESRCH) return fail(os_error_text(errno));
    return {};
}

Result<void> PtyChild::wait_or_kill() {
    // Five sleeps of 50 ms give about 250 ms of grace. A child that ends during the last one is
    // still unreaped, so the SIGKILL below cannot reach a stranger.
    for (int check = 0; check < 5; ++check) {
        auto done = try_wait();
        if (!done.ok()) return std::move(done).error();
        if (*done) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return fail(os_error_text(errno));
    siginfo_t info{};
    int got;
    do got = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    while (got < 0 && errno == EINTR);
    if (got < 0) return fail(os_error_text(errno));
    exited_ = true;
    status_ = status_of(info);
    return {};
}

// While the ended child is not reaped its id cannot be given to another process, so the sweep
// by session id reaches only what this terminal started.
void PtyChild::end_session() {
    // Does nothing before an exit has been seen or after the reaping, so the destructor may call
    // it again after kill().
    if (pid_ <= 1 || reaped_ || !exited_) return;
    platform::kill_session_processes(pid_);
    int raw = 0;
    pid_t got;
    do got = ::waitpid(pid_, &raw, 0);
    while (got < 0 && errno == EINTR);
    reaped_ = true;
}

Result<void> PtyChild::kill() {
    if (reaped_) return {};
    if (auto hung = hang_up(); !hung.ok()) return hung;
    if (auto ended = wait_or_kill(); !ended.ok()) return ended;
    end_session();
    return {};
}

Result<std::shared_ptr<PtyFlow>> PtyFlow::create() {
    // Non-blocking, so neither poke nor clear_wake can stall. Several pokes add up in the counter
    // and are cleared by one read.
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return fail(os_error_text(errno));
    auto flow = std::make_shared<PtyFlow>();
    flow->wake_.reset(fd);
    return flow;
}

void PtyFlow::emitted(std::uint64_t bytes) {
    std::lock_guard guard(lock_);
    emitted_ += bytes;
}

void PtyFlow::acknowledge(std::uint64_t bytes) {
    bool resumed;
    {
        std::lock_guard guard(lock_);
        bool was_paused = emitted_ - acked_ > kWindow;
        // Keeps acked_ at or below emitted_, so the unsigned differences never wrap. With 100
        // emitted and 40 acknowledged, 80 more exceeds the 60 outstanding and acked_ becomes 100.
        acked_ = bytes > emitted_ - acked_ ? emitted_ : acked_ + bytes;
        // Only crossing the limit wakes the reader. With 1,500,000 bytes outstanding,
        // acknowledging 400,000 leaves 1,100,000, still above 1,048,576; another 100,000 leaves
        // 1,000,000 and pokes.
        resumed = was_paused && emitted_ - acked_ <= kWindow;
    }
    if (resumed) poke();
}

void PtyFlow::close() {
    {
        std::lock_guard guard(lock_);
        if (closing_) return;
        closing_ = true;
    }
    poke();
}

bool PtyFlow::paused() const {
    std::lock_guard guard(lock_);
    return !closing_ && emitted_ - acked_ > kWindow;
}

bool PtyFlow::closing() const {
    std::lock_guard guard(lock_);
    return closing_;
}

void PtyFlow::poke() const {
    std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
}

void PtyFlow::clear_wake() const {
    std::uint64_t count;
    (void)!::read(wake_.get(), &count, sizeof count);
}

std::optional<pid_t> PtySession::foreground_group() const {
    if (!master) return std::nullopt;
    pid_t group = ::tcgetpgrp(master.get());
    if (group <= 0) return std::nullopt;
    return group;
}

Result<bool> signal_preview_group(PtySession& session) {
    auto status = session.child.try_wait();
    if (!status.ok()) return std::move(status).error();
    if (*status) return true;
    auto group = session.foreground_group();
    // The negated id below addresses the whole group, so 1 is excluded because -1 would mean every
    // process, and our own group because we would signal ourselves.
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
    // The kill may have failed only because the child ended by itself in the meantime, which
    // counts as success.
    auto again = session.child.try_wait();
    if (again.ok() && *again) return {};
    return std::move(killed).error();
}

}  // namespace brindlex
