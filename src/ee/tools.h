// Locating the installed electrical tools.
#pragma once

#include <optional>

#include "ee/paths.h"

namespace brindlex::ee {

// The tools the command-line build uses: the kicad-cli of the first KiCad application found and
// the managed KiCad Routing Tools' autoroute.py, with an empty Freerouting path; nothing unless
// both exist.
std::optional<Paths> find_installed_tools();

}  // namespace brindlex::ee
