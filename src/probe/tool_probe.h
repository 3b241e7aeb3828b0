// Checks of the installed agent, git and GitHub command-line tools: where each program is,
// what its --version says, and whether Claude Code knows --prompt-suggestions.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "util/process/runner.h"

namespace brindlex {

struct ToolProbe {
    std::string name;
    std::optional<std::string> path;
    std::optional<std::string> version;
    bool prompt_suggestions = false;
};

nlohmann::ordered_json to_json(const ToolProbe& probe);

// The first line of --version output, trimmed and cut to 160 characters; nothing when the run
// failed, exited non-zero or printed nothing.
std::optional<std::string> version_line(const Result<CommandOutput>& run);

// One tool: the configured program (when not blank) or the tool's name, home-expanded and
// looked up on PATH, then asked for --version (5 s) and, for claude, --help (3 s).
ToolProbe probe_agent_tool(const std::string& name, const std::optional<std::string>& configured);

// claude, codex, agy, git, gh, probed in parallel, in that order.
std::vector<ToolProbe> check_tools(const std::optional<std::string>& claude_bin,
                                   const std::optional<std::string>& codex_bin,
                                   const std::optional<std::string>& agy_bin);

}  // namespace brindlex
