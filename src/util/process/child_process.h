// Starting a child (a runner's or an agent run's) with piped standard streams, and the one owner
// of a started child: it is always reaped, and a child still running when its owner goes away is
// killed first.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.h"
#include "util/fd.h"

namespace brindlex {

class ChildProcess {
  public:
    ChildProcess(pid_t pid, bool group_leader);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The exit status once the child has ended (-1 for a signal), nothing while it runs.
    Result<std::optional<int>> try_wait();
    // Blocks until the child has ended.
    Result<int> wait();
    // Readable once the child has ended; -1 on kernels without pidfd (then poll by time).
    int exit_fd() const { return pidfd_.get(); }
    // SIGKILL to the child's whole process group (to the child alone when it leads none).
    void kill_all();

  private:
    pid_t pid_ = -1;
    bool group_leader_ = false;
    bool reaped_ = false;
    UniqueFd pidfd_;
};

struct SpawnRequest {
    std::string path;   // handed to the system unchanged: never searched on PATH
    std::string argv0;  // what the child sees as its name
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    bool pipe_stdin = false;         // else the null device
    bool nonblocking_stdin = false;  // the parent's end of the standard-input pipe
    bool own_process_group = false;
    // Entries on top of the application's environment, each replacing any of the same name.
    std::vector<std::pair<std::string, std::string>> environment;
};

struct SpawnedChild {
    ChildProcess child;
    UniqueFd stdin_pipe;  // only with pipe_stdin
    UniqueFd stdout_pipe;
    UniqueFd stderr_pipe;
};

// Starts the child with the application's environment plus the request's entries; the failure
// is the system's error text.
Result<SpawnedChild> spawn_child(const SpawnRequest& request);

}  // namespace brindlex
