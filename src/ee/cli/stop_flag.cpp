// The stop flag and its handler. A lock-free atomic is the one thing a handler may touch, so
// the handler stores and returns; the job and the installer poll the flag between steps and
// the timed runner polls it every 15 ms while a child runs.
#include "ee/cli/stop_flag.h"

#include <signal.h>

#include <cerrno>

#include "util/os_error.h"

namespace brindlex::ee {
namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

std::atomic<bool>& cli_stop_flag() { return g_stop; }

void cli_signal_handler(int) { g_stop.store(true, std::memory_order_release); }

Result<void> install_cli_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = cli_signal_handler;
    sigemptyset(&action.sa_mask);
    // Restarted system calls keep blocking reads and waits oblivious of the signal; the flag is
    // what tells the work to stop.
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        if (::sigaction(signal_number, &action, nullptr) != 0) return os_error(errno);
    return {};
}

}  // namespace brindlex::ee
