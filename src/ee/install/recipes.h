// The per-tool recipes: each turns the tool's verified downloads into a finished tool tree inside
// the staging folder and answers the tree's path.
#pragma once

#include <string>

#include "ee/install/setup.h"
#include "lib/result.h"

namespace brindlex::ee {

// KiCad comes from the system's packages: a private copy would need the libraries only those
// packages bring. The recipe fails at once, before anything is made.
inline constexpr std::string_view kKicadFromPackages =
    "Install KiCad with the system's package manager, then check again.";
Result<std::string> install_kicad(const SetupContext& context, const std::string& staging);

// KiCad Routing Tools: the ZIP unpacked, its native engine put in place, a private Python 3.15
// environment with the three wheels, and the router's own checks.
Result<std::string> install_routing_tools(const SetupContext& context, const std::string& staging);

// Freerouting: its command-line program out of the archive, started once with --help.
Result<std::string> install_freerouting(const SetupContext& context, const std::string& staging);

// The release keys a tool downloads, in the order its recipe uses them.
std::vector<std::string> tool_release_keys(const InstallSettings& settings, Tool tool);

}  // namespace brindlex::ee
