// The process entry: command-line modes first, then the windowed application.
#pragma once

namespace brindlex {

// Returns only when a browser mode handled the invocation (the process then ends with 0);
// otherwise ends the process itself.
void run(int argc, char** argv);

// The windowed application: search path, shell, registries, menu, dispatcher, configuration,
// window, event loop. Never returns.
[[noreturn]] void run_windowed();

}  // namespace brindlex
