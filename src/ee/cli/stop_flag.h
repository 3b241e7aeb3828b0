// The command-line modes' stop flag: set by SIGINT, SIGTERM and SIGHUP, read by the work.
#pragma once

#include <atomic>

#include "lib/result.h"

namespace brindlex::ee {

// One process-wide flag, false until a stop signal arrives, never cleared. Read it with
// acquire ordering.
std::atomic<bool>& cli_stop_flag();

// The signal handler: one release store of true, nothing else.
void cli_signal_handler(int signal_number);

// Installs the handler for SIGINT, SIGTERM and SIGHUP, in that order. From then on those
// signals no longer end the process; the work sees the flag and finishes with a failure.
Result<void> install_cli_signal_handlers();

}  // namespace brindlex::ee
