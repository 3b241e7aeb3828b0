// Tool paths of the electrical toolchain: as the user configured them, or as located.
#pragma once

#include <string>

namespace brindlex::ee {

// kicad-cli, the KiCad Routing Tools' autoroute.py and Freerouting; each empty when unset or
// not found.
struct Paths {
    std::string kicad;
    std::string router;
    std::string freerouting;

    bool operator==(const Paths&) const = default;
};

}  // namespace brindlex::ee
