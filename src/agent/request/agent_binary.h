// The rule that turns a provider and the agent executable setting into the program to start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace brindlex {

// "claude", "codex", "agy"; nothing for any other provider.
std::optional<std::string_view> default_agent_executable(std::string_view provider);

// An absolute path, or "Unknown agent", or "Can't run {name}. Check its path in Settings → Agents."
Result<std::string> resolve_agent_binary(std::string_view provider, const std::optional<std::string>& binary);

}  // namespace brindlex
