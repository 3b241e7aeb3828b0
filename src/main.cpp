// The process entry: everything happens in run() (app/run.h).
#include "app/run.h"

int main(int argc, char** argv) {
    brindlex::run(argc, argv);
    return 0;
}
