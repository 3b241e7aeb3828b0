// The process entry: which of its lives this process leads is fixed by the first argument.
// The command-line modes are decided here, before the windowed start-up builds the search
// path, so they run with the PATH they inherited.
#include "app/run.h"

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "browser_mcp/mode.h"
#include "ee/cli/modes.h"

namespace brindlex {

void run(int argc, char** argv) {
    // A write to a closed pipe or socket is an ordinary write error in every part of the
    // program; the runners restore the default for their children.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

    if (const auto* mode = ee::find_electrical_mode(arguments)) {
        std::vector<std::string> operands(arguments.begin() + 1, arguments.end());
        std::exit(mode->run(operands));
    }
    if (run_browser_mcp_mode(argc, argv)) return;
    run_windowed();
}

}  // namespace brindlex
