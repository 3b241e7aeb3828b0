// Model catalogues and usage limits read from the installed agent tools, outside any thread:
// Codex through a short app-server exchange, Claude Code through a one-shot initialize, and
// Antigravity through its listing commands.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "lib/result.h"

namespace brindlex::catalogs {

inline constexpr std::chrono::seconds kCodexInfoDeadline{18};
inline constexpr unsigned kClaudeModelsDeadlineSeconds = 12;

// `CodexInfo` {models, modelError?, limits?, usageError?}.
Result<nlohmann::ordered_json> codex_info(const std::optional<std::string>& binary, bool usage,
                                          std::chrono::nanoseconds deadline = kCodexInfoDeadline);
Result<nlohmann::ordered_json> claude_models(const std::optional<std::string>& binary);
Result<nlohmann::ordered_json> agy_models(const std::optional<std::string>& binary);
Result<nlohmann::ordered_json> agy_usage(const std::optional<std::string>& binary);

}  // namespace brindlex::catalogs
