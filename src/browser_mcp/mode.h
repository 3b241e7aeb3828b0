// The browser helper modes of the executable: the MCP tool server and the preview client.
#pragma once

namespace brindlex {

// Looks at the process arguments: --brindlex-browser-mcp <socket> [--read-only] or
// --brindlex-preview [folder]. True when it handled the invocation (the process then ends with
// status 0); false, with no effect, for anything else.
bool run_browser_mcp_mode(int argc, char** argv);

}  // namespace brindlex
