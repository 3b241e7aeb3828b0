// One terminal session as the Ptys registry holds it: the pseudo-terminal master (owned), the
// writer, the child running in it, and whether the session was started with a command.
// pty_spawn (terminals) builds these; the exit clean-up and pty_kill end them.
#pragma once

#include <sys/types.h>

#include <optional>

#include "lib/result.h"
#include "util/fd.h"

namespace brindlex {

// The process started as leader of a new session on the terminal. Reaped at most once.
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
    // SIGHUP, up to five checks 50 ms apart, then SIGKILL; the child is reaped.
    Result<void> kill();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

struct PtySession {
    UniqueFd master;  // read by the session's reader; closed when the session is released
    UniqueFd writer;  // the single writer of the master (its own descriptor)
    PtyChild child;
    bool started_with_command = false;

    // The terminal's foreground process group as the master reports it; nothing when it
    // reports none.
    std::optional<pid_t> foreground_group() const;
};

}  // namespace brindlex
