// One terminal session as the Ptys registry holds it: the pseudo-terminal master (owned), the
// writer, the child running in it, whether the session was started with a command, the flow
// control shared with its reader, and the input still waiting for the terminal to take it.
// pty_spawn (terminals.h) builds these; the exit clean-up and pty_kill end them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/registry.h"
#include "lib/result.h"
#include "platform/main_loop.h"
#include "util/fd.h"

namespace brindlex {

// The process started as leader of a new session on the terminal. Its exit is looked at
// without reaping it, so its process id (the terminal's session id) stays taken until the
// session's leftovers have been ended; it is reaped once, when it is released or killed.
class PtyChild {
  public:
    explicit PtyChild(pid_t pid) : pid_(pid) {}
    ~PtyChild();
    PtyChild(PtyChild&& other) noexcept;
    PtyChild& operator=(PtyChild&&) = delete;
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once it has ended (-1 for a signal), nothing while it runs.
    Result<std::optional<int>> try_wait();
    // SIGHUP, up to five checks 50 ms apart, then SIGKILL; then the session's leftovers are
    // ended and the child is reaped.
    Result<void> kill();
    // The parts of kill(): the SIGHUP; the grace checks and SIGKILL (waits until it has ended);
    // and, once it has ended, the end of every process still in its session and the reaping.
    Result<void> hang_up();
    Result<void> wait_or_kill();
    void end_session();

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    bool reaped_ = false;
    int status_ = 0;
};

// Flow control between a session's reader and the interface: the reader stops reading while
// more than kWindow bytes it has emitted are unacknowledged. `wake` (an eventfd) tells the
// reader that acknowledgements arrived or that the session was released.
class PtyFlow {
  public:
    static constexpr std::uint64_t kWindow = 1u << 20;

    static Result<std::shared_ptr<PtyFlow>> create();

    void emitted(std::uint64_t bytes);
    void acknowledge(std::uint64_t bytes);
    // From now on the reader reads without waiting for acknowledgements and ends once idle.
    void close();
    bool paused() const;
    bool closing() const;
    int wake_fd() const { return wake_.get(); }
    void clear_wake() const;

  private:
    void poke() const;

    mutable std::mutex lock_;
    std::uint64_t emitted_ = 0;
    std::uint64_t acked_ = 0;
    bool closing_ = false;
    UniqueFd wake_;
};

// Closes the flow when the session is released, so the reader never waits on acknowledgements
// nobody will send.
struct PtyFlowLink {
    std::shared_ptr<PtyFlow> flow;
    PtyFlowLink() = default;
    explicit PtyFlowLink(std::shared_ptr<PtyFlow> f) : flow(std::move(f)) {}
    PtyFlowLink(PtyFlowLink&&) noexcept = default;
    PtyFlowLink& operator=(PtyFlowLink&&) noexcept = default;
    ~PtyFlowLink() {
        if (flow) flow->close();
    }
};

struct PtySession {
    UniqueFd master;  // resized and asked for the foreground group; closed when released
    UniqueFd writer;  // the single writer of the master (its own descriptor, non-blocking)
    PtyChild child;
    bool started_with_command = false;
    PtyFlowLink flow{};
    // Input the terminal has not taken yet, in order, from `pending_from` on; drained by
    // `drain` (a main-loop watch for writability) while it is not empty.
    std::string pending{};
    std::size_t pending_from = 0;
    std::unique_ptr<platform::MainLoopWatch> drain{};

    // The terminal's foreground process group as the master reports it; nothing when it
    // reports none.
    std::optional<pid_t> foreground_group() const;
};

// The terminal sessions by id: the shared registry "Ptys".
using PtysMap = LockedMap<std::shared_ptr<PtySession>>;
using Ptys = std::shared_ptr<PtysMap>;
inline Registry<Ptys> ptys_state{"Ptys"};
inline Ptys ptys_registry() { return ptys_state.get(); }

// Ends a terminal session's work without waiting for it: SIGTERM to the terminal's foreground
// process group (when greater than 1 and not ours) of a child that still runs, then the child
// is killed. Used at exit and by pty_kill.
Result<void> terminate_preview_group(PtySession& session);
// Its first half: true when the child has already exited (nothing was signalled), false when
// the foreground group got its SIGTERM (or had none to get) and the child is to be ended.
Result<bool> signal_preview_group(PtySession& session);

}  // namespace brindlex
