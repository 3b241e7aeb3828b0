// Freed memory handed back: pages freed below a live block go back to the system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace brindlex {
namespace {

// KiB of written pages of the main heap ("[heap]" in smaps).
long heap_dirty_kib() {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool in_heap = false;
    long dirty = 0;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first.find('-') != std::string::npos && first.back() != ':') {
            std::string field, name;
            for (int i = 0; i < 4 && fields >> field; ++i) {}
            fields >> name;
            in_heap = name == "[heap]";
        } else if (in_heap && first == "Private_Dirty:") {
            long kib = 0;
            fields >> kib;
            dirty += kib;
        }
    }
    return dirty;
}

TEST(ReleaseFreedMemory, ReturnsPagesFreedBelowALiveBlock) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's, whose heap this measures";
#endif
    // 4 MiB in blocks small enough to come from the heap, written, then a block above them that
    // stays, so freeing them leaves a hole the allocator keeps.
    std::vector<void*> blocks;
    for (int i = 0; i < 256; ++i) {
        void* block = std::malloc(16 * 1024);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5a, 16 * 1024);
        blocks.push_back(block);
    }
    void* above = std::malloc(64);
    ASSERT_NE(above, nullptr);
    std::memset(above, 1, 64);
    long written = heap_dirty_kib();
    for (void* block : blocks) std::free(block);

    platform::release_freed_memory();
    long after = heap_dirty_kib();
    EXPECT_LT(after, written - 3 * 1024) << "the heap held " << written << " KiB and still holds " << after;
    std::free(above);
}

}  // namespace
}  // namespace brindlex
