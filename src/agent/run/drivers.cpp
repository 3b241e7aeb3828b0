// The drivers' table, filled at start-up and only read once runs start, and the auto-approval
// of the run's own browser tool.
#include "agent/run/drivers.h"

#include <string>
#include <utility>
#include <vector>

#include "browser_mcp/call_rule.h"

namespace brindlex {
namespace {

struct DriverRow {
    std::string provider;
    ProtocolDriver driver;
};

std::vector<DriverRow>& driver_rows() {
    static std::vector<DriverRow> rows;
    return rows;
}

}  // namespace

void register_protocol_driver(std::string_view provider, ProtocolDriver driver) {
    for (auto& row : driver_rows()) {
        if (row.provider == provider) {
            row.driver = driver;
            return;
        }
    }
    driver_rows().push_back({std::string(provider), driver});
}

ProtocolDriver protocol_driver(std::string_view provider) {
    for (const auto& row : driver_rows())
        if (row.provider == provider) return row.driver;
    return nullptr;
}

bool browser_tool_auto_approved(const TurnRequest& run, std::string_view tool, const nlohmann::json& arguments) {
    if (!run.browser && tool != "start_preview") return false;
    return validate_browser_call(nlohmann::json{{"name", std::string(tool)}, {"arguments", arguments}},
                                 run.access == "plan");
}

}  // namespace brindlex
