// One row per provider whose turns are driven over a protocol: Claude Code's stream-JSON and
// Codex's app-server JSON-RPC.
#include "agent/run/drivers.h"
#include "app/modules.h"
#include "claude/claude_session.h"
#include "codex/codex_session.h"

namespace brindlex {

void register_protocol_drivers() {
    register_protocol_driver("claude", static_cast<ProtocolDriver>(drive_claude_session));
    register_protocol_driver("codex", static_cast<ProtocolDriver>(drive_codex_session));
}

}  // namespace brindlex
