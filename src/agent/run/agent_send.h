// agent_send: starts one run in one thread.
#pragma once

#include "agent/request/turn_request.h"
#include "agent/run/agent_run.h"
#include "lib/result.h"

namespace brindlex {

// Checks the request, builds the command line, makes the bridge when the run may use one,
// refuses a second run in the thread, starts the child and its threads and registers the run.
// Answers once the child has started; on failure nothing of the run is left.
Result<void> start_agent_run(TurnRequest req, const Agents& agents);

}  // namespace brindlex
