// The symbols cmake/embed_beacon.cmake links in (.incbin of native/beacon/*), in its order.
#include "ee/build/beacon_files.h"

#include <cstddef>

extern "C" {
// Exposes the Beacon's script and files as views of bytes linked into the program, with number 0
// the script and 1 to 7 the files, so the numbers must follow the embedding order.
#define BEACON_FILE(n)                       \
    extern const char brindlex_beacon_##n[]; \
    extern const char brindlex_beacon_##n##_end[];
BEACON_FILE(0)
BEACON_FILE(1)
BEACON_FILE(2)
BEACON_FILE(3)
BEACON_FILE(4)
BEACON_FILE(5)
BEACON_FILE(6)
BEACON_FILE(7)
#undef BEACON_FILE
}

namespace brindlex::ee {
namespace {

// The length is the distance between the two symbols, so the bytes need no closing NUL and the
// views must not be used as C strings.
std::string_view span(const char* begin, const char* end) {
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

#define BEACON_TEXT(n) span(brindlex_beacon_##n, brindlex_beacon_##n##_end)

}  // namespace

std::string_view beacon_script() { return BEACON_TEXT(0); }

const std::vector<BeaconFile>& stored_beacon_files() {
    static const std::vector<BeaconFile> files = {
        {"Beacon.kicad_pcb", BEACON_TEXT(1)}, {"Beacon.kicad_sch", BEACON_TEXT(2)},
        {"Beacon.kicad_pro", BEACON_TEXT(3)}, {"sym-lib-table", BEACON_TEXT(4)},
        {"fp-lib-table", BEACON_TEXT(5)},     {"pin-map.json", BEACON_TEXT(6)},
        {"README.md", BEACON_TEXT(7)},
    };
    return files;
}

}  // namespace brindlex::ee
