// The five tool probes of env_check.
#include "probe/tool_probe.h"

#include <future>

#include "util/utf8.h"

namespace brindlex {
namespace {

// Looks up command-line tools on PATH and asks each found one for its version, with a time limit
// on every run. check_tools starts one asynchronous task per tool, each task runs
// probe_agent_tool, and version_line reduces the captured output to one short line. A tool that is
// not found still yields an entry, with no path and no version. to_json turns one such entry into
// the object sent onwards.
constexpr unsigned kVersionSeconds = 5;
constexpr unsigned kHelpSeconds = 3;
constexpr std::size_t kVersionChars = 160;

TimedRun asked(const std::string& program, const char* argument, unsigned seconds) {
    TimedRun run;
    run.program = program;
    run.args = {argument};
    run.timeout_seconds = seconds;
    return run;
}

}  // namespace

nlohmann::ordered_json to_json(const ToolProbe& probe) {
    nlohmann::ordered_json out;
    out["name"] = probe.name;
    // An absent path or version becomes an explicit null, so the keys are present in every object.
    out["path"] = probe.path ? nlohmann::ordered_json(*probe.path) : nlohmann::ordered_json(nullptr);
    out["version"] = probe.version ? nlohmann::ordered_json(*probe.version) : nlohmann::ordered_json(nullptr);
    out["promptSuggestions"] = probe.prompt_suggestions;
    return out;
}

std::optional<std::string> version_line(const Result<CommandOutput>& run) {
    if (!run.ok() || run->status != 0 || run->stdout_text.empty()) return std::nullopt;
    std::string_view text = run->stdout_text;
    // Without a newline, find gives npos and the whole text is kept; "tool 1.2\nmore" gives "tool
    // 1.2".
    text = text.substr(0, text.find('\n'));
    return std::string(first_chars(trim_whitespace(text), kVersionChars));
}

ToolProbe probe_agent_tool(const std::string& name, const std::optional<std::string>& configured) {
    ToolProbe probe{name, std::nullopt, std::nullopt, false};
    bool use_configured = configured && !trim_whitespace(*configured).empty();
    auto found = find_on_path(expand_home(use_configured ? *configured : name));
    if (!found) return probe;

    probe.path = utf8_lossy(*found);
    probe.version = version_line(run_command(asked(*found, "--version", kVersionSeconds)));
    // The test is on the tool's name, not the program, so a configured path for claude is asked
    // too.
    if (name == "claude") {
        auto help = run_command(asked(*found, "--help", kHelpSeconds));
        probe.prompt_suggestions =
            help.ok() && help->status == 0 && help->stdout_text.find("--prompt-suggestions") != std::string::npos;
    }
    return probe;
}

std::vector<ToolProbe> check_tools(const std::optional<std::string>& claude_bin,
                                   const std::optional<std::string>& codex_bin,
                                   const std::optional<std::string>& agy_bin) {
    const std::pair<const char*, std::optional<std::string>> tools[] = {
        {"claude", claude_bin}, {"codex", codex_bin}, {"agy", agy_bin}, {"git", std::nullopt}, {"gh", std::nullopt}};
    std::vector<std::future<ToolProbe>> running;
    for (const auto& [name, configured] : tools) {
        try {
            running.push_back(std::async(std::launch::async, probe_agent_tool, std::string(name), configured));
        } catch (const std::exception&) {
            // A probe that cannot get a thread is left out rather than guessed.
        }
    }
    std::vector<ToolProbe> probes;
    // Collected in launch order, so the result keeps the table's order whichever probe ends first.
    // get() rethrows what a probe threw, and that tool is then left out.
    for (auto& probe : running) {
        try {
            probes.push_back(probe.get());
        } catch (const std::exception&) {}
    }
    return probes;
}

}  // namespace brindlex
