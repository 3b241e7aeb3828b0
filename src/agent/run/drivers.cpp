// One row per provider whose turns are driven over a protocol: Claude Code's stream-JSON and
// Codex's app-server JSON-RPC.
#include "agent/run/drivers.h"

#include "claude/claude_session.h"
#include "codex/codex_session.h"

namespace brindlex {
namespace {

struct DriverRow {
    std::string_view provider;
    ProtocolDriver driver;
};

constexpr DriverRow kDrivers[] = {
    {"claude", static_cast<ProtocolDriver>(drive_claude_session)},
    {"codex", static_cast<ProtocolDriver>(drive_codex_session)},
};

}  // namespace

ProtocolDriver protocol_driver(std::string_view provider) {
    for (const auto& row : kDrivers)
        if (row.provider == provider) return row.driver;
    return nullptr;
}

}  // namespace brindlex
