/*
 * Ignores the command-line arguments and hands control to run_windowed.
 */
#include "lib/run.h"

namespace brindlex {

void run(int argc, char** argv) {
    (void)argc;
    (void)argv;
    run_windowed();
}

}  // namespace brindlex
