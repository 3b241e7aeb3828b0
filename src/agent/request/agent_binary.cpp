// The agent executable rule: default names per provider, the setting, the program rule.
#include "agent/request/agent_binary.h"

#include "util/process/runner.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Turns a provider name and an optional setting into the program to start. The provider must be in
// the fixed table even when a setting is given; a non-blank setting then replaces the table's
// name, and the choice is looked up after home expansion.
struct DefaultExecutable {
    std::string_view provider;
    std::string_view name;
};

constexpr DefaultExecutable kDefaults[] = {
    {"claude", "claude"},
    {"codex", "codex"},
    {"antigravity", "agy"},
};

}  // namespace

std::optional<std::string_view> default_agent_executable(std::string_view provider) {
    for (const auto& row : kDefaults)
        if (row.provider == provider) return row.name;
    return std::nullopt;
}

Result<std::string> resolve_agent_binary(std::string_view provider, const std::optional<std::string>& binary) {
    auto fallback = default_agent_executable(provider);
    if (!fallback) return fail("Unknown agent");
    std::string chosen(*fallback);
    if (binary) {
        std::string_view trimmed = trim_whitespace(*binary);
        // A blank setting such as "  " trims to nothing and keeps the default, so antigravity
        // still looks for agy.
        if (!trimmed.empty()) chosen = std::string(trimmed);
    }
    if (auto found = find_on_path(expand_home(chosen))) return *found;
    return fail("Can't run " + chosen + ". Check its path in Settings \xE2\x86\x92 Agents.");
}

}  // namespace brindlex
