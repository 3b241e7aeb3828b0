// The one way a fault in the start-up order ends the process.
#include "lib/registry.h"

#include <cstdlib>
#include <iostream>

namespace brindlex {

void start_up_fault(std::string_view what) {
    std::cerr << "Brindlex: " << what << "\n";
    std::abort();
}

}  // namespace brindlex
