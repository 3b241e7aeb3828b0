// The protocol driver of each structured provider.
#pragma once

#include <string_view>

#include "agent/run/run_context.h"

namespace brindlex {

// The driver for "claude" and "codex"; nullptr for any other provider.
ProtocolDriver protocol_driver(std::string_view provider);

}  // namespace brindlex
