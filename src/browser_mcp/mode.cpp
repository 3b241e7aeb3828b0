// The browser helper modes. The MCP server and the preview client are not on this platform
// yet; their invocations still end here, with a clear failure, so an agent that starts this
// executable as its tool server never opens a second window.
#include "browser_mcp/mode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brindlex {

bool run_browser_mcp_mode(int argc, char** argv) {
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "--brindlex-browser-mcp") != 0 && std::strcmp(argv[1], "--brindlex-preview") != 0)
        return false;
    std::fputs("The browser tools are not available in this build yet.\n", stderr);
    std::exit(1);
}

}  // namespace brindlex
