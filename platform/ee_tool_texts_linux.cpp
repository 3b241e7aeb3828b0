// Linux: KiCad is installed with the system's package manager (Debian's kicad package); KiCad
// Routing Tools is set up from Electrical → Tools as on the Mac.
#include "platform/ee_tool_texts.h"

namespace brindlex::platform {

std::string build_tools_missing_text(bool kicad_missing, bool router_missing) {
    if (kicad_missing && !router_missing) return "Install KiCad with the system's package manager first.";
    if (router_missing && !kicad_missing)
        return "Open Electrical \xE2\x86\x92 Tools to install KiCad Routing Tools first.";
    return "Install KiCad with the system's package manager and KiCad Routing Tools from Electrical "
           "\xE2\x86\x92 Tools first.";
}

}  // namespace brindlex::platform
