// The protocol driver of each structured provider, and the rule the drivers share for the run's
// own browser tool. The drivers live in modules of their own above the run; the application
// registers them at start-up (app/drivers.cpp).
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "agent/request/turn_request.h"
#include "agent/run/run_context.h"

namespace brindlex {

// Start-up, before the first run: the driver of a provider. Registering a provider again
// replaces its driver.
void register_protocol_driver(std::string_view provider, ProtocolDriver driver);

// The driver registered for the provider ("claude", "codex"); nullptr for any other provider.
ProtocolDriver protocol_driver(std::string_view provider);

// True when a driver may allow a permission request for the run's own browser tool without
// asking: the run shares the tab (or the tool is "start_preview") and the call passes the rule,
// read-only in "plan". `tool` is the bare name, without the agent's prefix.
bool browser_tool_auto_approved(const TurnRequest& run, std::string_view tool, const nlohmann::json& arguments);

}  // namespace brindlex
