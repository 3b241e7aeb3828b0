// Watching a descriptor from the main thread's event loop, for work that must wait for the
// system without blocking the loop (a terminal that is not reading its input).
#pragma once

#include <functional>
#include <memory>

namespace brindlex::platform {

// Destroying the watch removes it and is safe from any thread. The callback runs only on the
// main thread; one already running when another thread removes the watch finishes, so the
// callback must find what it works on afresh (by id, under a lock) rather than keep pointers.
class MainLoopWatch {
  public:
    virtual ~MainLoopWatch() = default;
};

// Calls `ready` on the main loop whenever `fd` can be written without blocking (or has failed),
// until `ready` answers false or the watch is destroyed. `fd` must stay open while it exists.
std::unique_ptr<MainLoopWatch> watch_writable(int fd, std::function<bool()> ready);

// One turn of the main loop (tests and command-line modes that drive the loop themselves).
// true when something was dispatched.
bool iterate_main_loop(bool may_block);

}  // namespace brindlex::platform
