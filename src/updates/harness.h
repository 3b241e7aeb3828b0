// update_harness: updates Claude Code, Codex or Antigravity by the means that installed it (a
// Homebrew cask, or the tool's own installer); any other installation is left alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace brindlex {

struct HarnessSettings {
    std::vector<std::string> brew_prefixes = {"/opt/homebrew", "/usr/local"};
    unsigned timeout_seconds = 180;
};

struct ToolUpdate {
    std::string program;
    std::vector<std::string> args;
};

// What updates the tool found at `real_path` (links resolved), nothing when it is managed
// externally (or the name is not one of the three tools).
std::optional<ToolUpdate> plan_tool_update(std::string_view name, const std::filesystem::path& real_path,
                                           const std::filesystem::path& home, const std::vector<std::string>& prefixes);

// "Checked", "Not installed" or "Managed externally", or the failure text.
Result<std::string> update_harness(const std::string& name, const HarnessSettings& settings = {});

}  // namespace brindlex
