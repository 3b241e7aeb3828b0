// What the user is told to do about electrical tools that are missing, where the platforms
// differ. On the Mac a setup from Electrical → Tools installs KiCad and KiCad Routing Tools
// both ("Open Electrical → Tools to install KiCad and KiCad Routing Tools first."); here KiCad
// comes from the distribution's packages and only the routers are set up from the window.
#pragma once

#include <string>

namespace brindlex::platform {

// The command-line build's text when the KiCad install, the managed KiCad Routing Tools or both
// are missing (both when neither flag is set: tools found but unusable count as missing).
std::string build_tools_missing_text(bool kicad_missing, bool router_missing);

}  // namespace brindlex::platform
