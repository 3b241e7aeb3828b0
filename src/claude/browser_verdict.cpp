// Until the browser subsystem offers its call validation, no browser tool call is allowed
// unasked: every such request goes the ordinary way (to the user, or denied in "plan").
#include "claude/browser_verdict.h"

namespace brindlex {

bool browser_tool_verdict(const TurnRequest&, std::string_view, const nlohmann::json&) { return false; }

}  // namespace brindlex
