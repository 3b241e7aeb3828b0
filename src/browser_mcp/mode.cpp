// The browser helper modes. The MCP server and the preview client are not on this platform
// yet, so no invocation is handled here and start-up goes on to the window.
#include "browser_mcp/mode.h"

namespace brindlex {

bool run_browser_mcp_mode(int, char**) { return false; }

}  // namespace brindlex
