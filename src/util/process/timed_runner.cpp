// The timed runner: a deadline, an optional cancel flag and bounded capture of the output.
// One wait loop on the calling thread watches the child's exit, both output pipes and the
// standard-input pipe, so a short call costs little more than the spawn itself.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "util/os_error.h"
#include "util/process/child_process.h"
#include "util/process/output_capture.h"
#include "util/process/runner.h"

namespace brindlex {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(15);

// Streams still open when a call ends go on being read (and thrown away) by a detached thread:
// a process left holding them is not met by a broken pipe just because the call gave up.
void drain_in_background(StreamCapture out, StreamCapture err) {
    if (!out.open() && !err.open()) return;
    out.discard();
    err.discard();
    try {
        std::thread([out = std::move(out), err = std::move(err)]() mutable {
            StreamCapture* streams[] = {&out, &err};
            while (out.open() || err.open()) {
                struct pollfd p[2];
                StreamCapture* which[2];
                nfds_t count = 0;
                for (auto* s : streams)
                    if (s->open()) p[count] = {s->fd(), POLLIN, 0}, which[count++] = s;
                if (::poll(p, count, -1) < 0 && errno != EINTR) return;
                for (nfds_t i = 0; i < count; ++i)
                    if (p[i].revents) which[i]->read_some();
            }
        }).detach();
    } catch (const std::exception&) {
        // No thread to spare: the streams close here instead.
    }
}

// At the deadline, output already waiting in the pipes still counts; the sweep is bounded so
// that a writer that never stops cannot hold the call.
void take_what_is_there(StreamCapture& out, StreamCapture& err) {
    for (int pass = 0; pass < 1024 && (out.open() || err.open()); ++pass) {
        struct pollfd p[2];
        StreamCapture* which[2];
        nfds_t count = 0;
        for (StreamCapture* s : {&out, &err})
            if (s->open()) p[count] = {s->fd(), POLLIN, 0}, which[count++] = s;
        if (::poll(p, count, 0) <= 0) return;
        for (nfds_t i = 0; i < count; ++i)
            if (p[i].revents) which[i]->read_some();
    }
}

struct timespec to_timespec(Clock::duration d) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(d, Clock::duration::zero())).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

enum class Phase { Writing, Waiting, Draining };

}  // namespace

Result<CommandOutput> run_command(const TimedRun& run) {
    const auto deadline = Clock::now() + std::chrono::seconds(run.timeout_seconds);
    if (run.cancel && run.cancel->load(std::memory_order_acquire)) return fail("Stopped");

    // A bare name is resolved here with the PATH rule; the system's own search would also try
    // empty and relative entries, i.e. the child's working folder.
    std::string path = run.program;
    if (path.find('/') == std::string::npos) {
        auto found = find_on_path(path);
        if (!found) return os_error(ENOENT);
        path = *found;
    }

    SpawnRequest request{path, run.program, run.args,         run.cwd, run.stdin_bytes.has_value(),
                         true, true,        kChildEnvironment};
    SpawnedChild spawned = TRY(spawn_child(request));
    ChildProcess& child = spawned.child;
    const Capture mode = run.cancel && !run.whole_output ? Capture::Tail : Capture::Whole;
    StreamCapture out(std::move(spawned.stdout_pipe), mode);
    StreamCapture err(std::move(spawned.stderr_pipe), mode);
    UniqueFd input = std::move(spawned.stdin_pipe);
    std::string_view pending = run.stdin_bytes ? std::string_view(*run.stdin_bytes) : std::string_view();
    const std::string too_long = run.program + " took too long to respond";

    // Every way out after a kill: the group goes, the child is reaped, the streams are left be.
    auto end_by_kill = [&](Error error) -> Error {
        child.kill_all();
        (void)child.wait();
        drain_in_background(std::move(out), std::move(err));
        return error;
    };

    Phase phase = run.stdin_bytes ? Phase::Writing : Phase::Waiting;
    int status = 0;
    int idle_passes = 0;
    for (;;) {
        if (phase == Phase::Writing) {
            while (!pending.empty()) {
                ssize_t n = ::write(input.get(), pending.data(), std::min<std::size_t>(pending.size(), 1 << 16));
                if (n > 0) {
                    pending.remove_prefix(static_cast<std::size_t>(n));
                } else if (n < 0 && errno == EAGAIN) {
                    break;
                } else if (!(n < 0 && errno == EINTR)) {
                    return end_by_kill(os_error(errno));
                }
            }
            if (pending.empty()) {
                input.reset();
                phase = Phase::Waiting;
            }
        }
        if (phase == Phase::Waiting) {
            auto state = child.try_wait();
            if (!state) return end_by_kill(std::move(state).error());
            if (*state) {
                status = **state;
                phase = Phase::Draining;
            }
        }

        const auto now = Clock::now();
        if (phase != Phase::Draining) {
            if (run.cancel && run.cancel->load(std::memory_order_acquire)) return end_by_kill(fail("Stopped"));
            if (now >= deadline) return end_by_kill(fail(too_long));
        } else {
            if (run.cancel && run.cancel->load(std::memory_order_acquire)) {
                // The child has exited but something it left holds the pipes: a stop does not
                // wait for it. The child's run ends as it did, with what it printed so far; the
                // holder is left be, as at the deadline.
                take_what_is_there(out, err);
                auto stdout_text = out.result();
                auto stderr_text = err.result();
                drain_in_background(std::move(out), std::move(err));
                CommandOutput output;
                output.stdout_text = TRY(std::move(stdout_text));
                output.stderr_text = TRY(std::move(stderr_text));
                output.status = status;
                return output;
            }
            if (now >= deadline) take_what_is_there(out, err);
            // Standard output is looked at first, as if each stream were received in turn.
            if (!out.open()) {
                if (auto failed = out.result(); !failed) {
                    drain_in_background(std::move(out), std::move(err));
                    return std::move(failed).error();
                }
                if (!err.open()) break;
            }
            if (now >= deadline) {
                // The child has exited; what still holds the pipes is not ours to kill.
                drain_in_background(std::move(out), std::move(err));
                return fail(too_long);
            }
        }

        // Sleep until something happens: the child's exit wakes the loop at once, otherwise it
        // looks again after one poll interval.
        Clock::duration wait = deadline - now;
        if (phase != Phase::Draining || run.cancel) wait = std::min<Clock::duration>(wait, kPollInterval);
        if (phase == Phase::Waiting && child.exit_fd() < 0)
            wait = std::min<Clock::duration>(wait, std::chrono::milliseconds(1 << std::min(idle_passes++, 4)));
        struct pollfd p[4];
        StreamCapture* readable[4] = {};
        nfds_t count = 0;
        if (phase == Phase::Waiting && child.exit_fd() >= 0) p[count++] = {child.exit_fd(), POLLIN, 0};
        if (phase == Phase::Writing) p[count++] = {input.get(), POLLOUT, 0};
        for (StreamCapture* s : {&out, &err}) {
            if (!s->open()) continue;
            readable[count] = s;
            p[count++] = {s->fd(), POLLIN, 0};
        }
        struct timespec ts = to_timespec(wait);
        if (::ppoll(p, count, &ts, nullptr) > 0) {
            for (nfds_t i = 0; i < count; ++i)
                if (readable[i] && p[i].revents) readable[i]->read_some();
        }
    }

    CommandOutput output;
    output.stdout_text = TRY(out.result());
    output.stderr_text = TRY(err.result());
    output.status = status;
    return output;
}

}  // namespace brindlex
