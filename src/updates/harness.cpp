// The agent-tool table and the update run.
#include "updates/harness.h"

#include "util/process/runner.h"

namespace brindlex {
namespace {

namespace fs = std::filesystem;

// Decides from where a tool's executable really lies how it was installed, then runs the matching
// updater. update_harness finds the program and resolves its links, plan_tool_update matches that
// path against a fixed table, and the resulting command runs in the home folder with a time limit.
// A path that fits no entry starts nothing.
enum class OwnRule { Inside, Equals };

struct Tool {
    std::string_view name;
    std::string_view cask;
    std::string_view own_path;  // below the home folder
    OwnRule rule;
};

// Names are unique, because the planner stops at the first row with the asked name.
constexpr Tool kTools[] = {
    {"claude", "claude-code", ".local/share/claude/versions", OwnRule::Inside},
    {"codex", "codex", ".codex/packages/standalone", OwnRule::Inside},
    {"agy", "antigravity-cli", ".local/bin/agy", OwnRule::Equals},
};

// Component-wise: ".../Caskroom/codex" does not hold ".../Caskroom/codex-nightly".
bool lies_inside(const fs::path& folder, const fs::path& path) {
    // Both iterators advance together, so /a/codex/1.0 lies inside /a/codex, and a folder lies
    // inside itself.
    auto f = folder.begin(), p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *f != *p) return false;
    }
    return true;
}

bool same_path(const fs::path& a, const fs::path& b) { return lies_inside(a, b) && lies_inside(b, a); }

}  // namespace

// Casks are tried before the tool's own folder. With prefix /usr/local, a path below
// /usr/local/Caskroom/codex gives /usr/local/bin/brew upgrade --cask codex, so the brew that runs
// belongs to the prefix that matched.
std::optional<ToolUpdate> plan_tool_update(std::string_view name, const fs::path& real_path, const fs::path& home,
                                           const std::vector<std::string>& prefixes) {
    for (const auto& tool : kTools) {
        if (tool.name != name) continue;
        for (const auto& prefix : prefixes) {
            if (lies_inside(fs::path(prefix) / "Caskroom" / tool.cask, real_path))
                return ToolUpdate{(fs::path(prefix) / "bin/brew").string(),
                                  {"upgrade", "--cask", std::string(tool.cask)}};
        }
        // own_path must stay relative: joining an absolute path would discard home.
        fs::path own = home / tool.own_path;
        bool matches = tool.rule == OwnRule::Inside ? lies_inside(own, real_path) : same_path(own, real_path);
        if (matches) return ToolUpdate{real_path.string(), {"update"}};
        return std::nullopt;
    }
    return std::nullopt;
}

Result<std::string> update_harness(const std::string& name, const HarnessSettings& settings) {
    auto found = find_on_path(name);
    if (!found) return std::string("Not installed");
    std::string home = home_folder();
    if (home.empty()) return fail("Missing home directory");
    std::error_code ec;
    // The command on the search path may be a link, while the planner compares real locations.
    fs::path real = fs::canonical(*found, ec);
    if (ec) return fail(ec.message());

    auto update = plan_tool_update(name, real, home, settings.brew_prefixes);
    if (!update) return std::string("Managed externally");
    TimedRun request;
    request.program = update->program;
    request.args = update->args;
    request.timeout_seconds = settings.timeout_seconds;
    request.cwd = home;
    auto run = TRY(run_command(request));
    if (run.status != 0) return fail("Update failed (exit " + std::to_string(run.status) + ")");
    return std::string("Checked");
}

}  // namespace brindlex
