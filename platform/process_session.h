// The processes of one login session (the set a terminal's shell leads): finding them and
// ending them, so that nothing a terminal started outlives it unless it left the session.
#pragma once

#include <sys/types.h>

#include <vector>

namespace brindlex::platform {

// Live (not yet ended, zombies excluded) processes whose session id is `session`.
std::vector<pid_t> session_processes(pid_t session);

// SIGKILL to every process group, and every process, still in the session; repeated while new
// members appear (a shell forking as it dies), at most a few rounds. Ids below 2 and our own
// group are never signalled.
void kill_session_processes(pid_t session);

}  // namespace brindlex::platform
