// One row per provider whose turns are driven over a protocol. The stand-ins start the child's
// output reader like a real driver and end the run with a failure the user can read, instead of
// pretending to speak a protocol this build does not have.
#include "agent/drivers.h"

#include "transport/stdout_reader.h"

namespace brindlex {
namespace {

Result<void> unavailable(DriverSession& session, const char* text) {
    TRY_VOID(spawn_stdout_reader(session.child, session.sender));
    return fail(text);
}

Result<void> drive_claude_unavailable(DriverSession& session) {
    return unavailable(session, "Claude Code support is not available in this build yet");
}

Result<void> drive_codex_unavailable(DriverSession& session) {
    return unavailable(session, "Codex support is not available in this build yet");
}

struct DriverRow {
    std::string_view provider;
    ProtocolDriver driver;
};

constexpr DriverRow kDrivers[] = {
    {"claude", drive_claude_unavailable},
    {"codex", drive_codex_unavailable},
};

}  // namespace

ProtocolDriver protocol_driver(std::string_view provider) {
    for (const auto& row : kDrivers)
        if (row.provider == provider) return row.driver;
    return nullptr;
}

}  // namespace brindlex
