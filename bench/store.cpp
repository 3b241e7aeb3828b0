// Benchmark: store_write of a 1 MB thread file (temporary sibling, flush, rename), median ms.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "store/store.h"

int main(int argc, char** argv) {
    int iterations = argc > 1 ? std::atoi(argv[1]) : 50;
    // Under the current folder by default: /tmp is often a RAM disk, where a flush costs nothing.
    std::string base = argc > 2 ? argv[2] : ".";
    // `mkdtemp` fills in the X characters in place, so `pattern` is the real folder name
    // afterwards.
    std::string pattern = base + "/bench-store-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // Has to come before the first store call, so that a data folder taken from this variable lies
    // in the temporary folder and not in the user's own.
    setenv("XDG_DATA_HOME", pattern.c_str(), 1);

    std::string data;
    data.reserve(1 << 20);
    while (data.size() < (1u << 20)) data += R"({"role":"assistant","text":"lorem ipsum dolor sit amet","n":12345},)";
    // The loop stops at the first whole record that reaches the size; this cuts the text to
    // exactly 1,048,576 bytes, possibly in the middle of a record.
    data.resize(1 << 20);

    std::vector<double> ms;
    // Writes the same name each time, so from the second round on a file is being replaced.
    for (int i = 0; i < iterations; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto r = brindlex::store::store_write("threads/bench-thread.json", data);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!r.ok()) {
            std::fprintf(stderr, "store_write failed: %s\n", r.message().c_str());
            return 1;
        }
    }
    (void)brindlex::store::store_delete("threads/bench-thread.json");
    std::string cleanup = "rm -rf '" + pattern + "'";
    (void)std::system(cleanup.c_str());

    // Once sorted, the first value is the minimum and the last the maximum; 50 samples give index
    // 25 as the median.
    std::sort(ms.begin(), ms.end());
    std::printf("store: store_write of a 1 MiB thread file, %d iterations in %s\n", iterations, base.c_str());
    std::printf("  median %.2f ms   min %.2f ms   max %.2f ms\n", ms[ms.size() / 2], ms.front(), ms.back());
    return 0;
}
