#include <cstdio>
#include <cstdlib>

#include "lib/run.h"

namespace brindlex {

[[noreturn]] void run_windowed() {
    std::fputs("Brindlex: the window is not built yet\n", stderr);
    std::exit(1);
}

}  // namespace brindlex
