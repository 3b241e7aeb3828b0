// An agent run's child process: started as the leader of its own process group with all three
// standard streams piped, written to one JSON line at a time, and stopped at the end of a run.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "lib/result.h"
#include "util/fd.h"
#include "util/process/child_process.h"

namespace brindlex {

struct AgentCommand {
    std::string program;  // absolute, or a bare name looked up on PATH here (never by the system)
    std::vector<std::string> args;
    std::string cwd;
    std::vector<std::pair<std::string, std::string>> extra_env;
};

// The started child. Each end may be taken (closed or handed to a reader thread) and is then
// invalid. The process owner kills the group and reaps the child if nobody else did.
struct AgentChild {
    ChildProcess process;
    UniqueFd stdin_pipe;
    UniqueFd stdout_pipe;
    UniqueFd stderr_pipe;

    pid_t pid() const { return process.pid(); }
};

// Fails with "Could not start {program}. {reason}".
Result<AgentChild> spawn_agent_process(const AgentCommand& command);

// The compact JSON text of the value and one line feed; a failure is the system's error text.
Result<void> write_json_line(const UniqueFd& stdin_pipe, const nlohmann::json& value);

// Closes standard input, gives the child about 1.2 seconds to exit, then kills its process
// group, and reaps it. Never fails.
void stop_agent_process(AgentChild& child);

}  // namespace brindlex
