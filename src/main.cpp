// The process entry: everything happens in run() (lib/run.h).
#include "lib/run.h"

int main(int argc, char** argv) {
    brindlex::run(argc, argv);
    return 0;
}
