// Agent-tool updates: the tool table as a table of installations, then real fake tools
// (scripts) found on PATH, run in their own process group, one of them hanging.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "lib/command.h"
#include "support/test_support.h"
#include "updates/harness.h"

namespace fs = std::filesystem;
using brindlex::HarnessSettings;
using brindlex::test::expect_tool_processes_gone;
using brindlex::test::path_before_system;
using brindlex::test::read_file;
using brindlex::test::ScopedEnv;
using brindlex::test::TempDir;
using brindlex::test::write_file;
using brindlex::test::write_script;

// Checks how an agent tool's update is chosen and then how it is run. The first test passes
// resolved paths to plan_tool_update and starts nothing. The later ones build a Tools object,
// which points HOME and PATH at a temporary folder, put scripts there as tools, call
// update_harness through outcome() and read from the log which script ran, with which arguments
// and in which folder. The last test goes through the command table instead, to check the JSON
// text and the argument error.
TEST(UpdateHarnessPlan, ChoosesBrewTheOwnInstallerOrNothing) {
    const std::vector<std::string> prefixes = {"/opt/homebrew", "/usr/local"};
    const fs::path home = "/home/ana";
    // real_path is the tool's file after links are resolved. For a cask the expected program is
    // the brew of the prefix that holds it; for a tool's own installer it is the resolved file
    // itself, called with "update". Folder names have to match whole, so versions-old and
    // codex-nightly lead to no plan.
    struct Case {
        const char* name;
        const char* real_path;
        std::optional<std::string> program;  // nothing: managed externally
        std::vector<std::string> args;
    } cases[] = {
        {"claude",
         "/opt/homebrew/Caskroom/claude-code/2.1.0/claude",
         "/opt/homebrew/bin/brew",
         {"upgrade", "--cask", "claude-code"}},
        {"codex", "/usr/local/Caskroom/codex/0.17/codex", "/usr/local/bin/brew", {"upgrade", "--cask", "codex"}},
        {"agy",
         "/opt/homebrew/Caskroom/antigravity-cli/1/agy",
         "/opt/homebrew/bin/brew",
         {"upgrade", "--cask", "antigravity-cli"}},
        {"codex", "/opt/homebrew/Caskroom/codex-nightly/1/codex", std::nullopt, {}},  // a sibling, not the cask
        {"codex", "/opt/homebrew/Caskroom/claude-code/1/codex", std::nullopt, {}},    // another tool's cask
        {"claude",
         "/home/ana/.local/share/claude/versions/2.1.0",
         "/home/ana/.local/share/claude/versions/2.1.0",
         {"update"}},
        {"claude", "/home/ana/.local/share/claude/versions-old/2.1.0", std::nullopt, {}},
        {"codex",
         "/home/ana/.codex/packages/standalone/0.17/bin/codex",
         "/home/ana/.codex/packages/standalone/0.17/bin/codex",
         {"update"}},
        {"agy", "/home/ana/.local/bin/agy", "/home/ana/.local/bin/agy", {"update"}},
        {"agy", "/home/ana/.local/bin/agy-real", std::nullopt, {}},
        {"agy", "/home/ana/.local/bin", std::nullopt, {}},
        {"codex", "/usr/lib/node_modules/@openai/codex/bin/codex.js", std::nullopt, {}},
        {"gemini", "/opt/homebrew/Caskroom/gemini/1/gemini", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto plan = brindlex::plan_tool_update(c.name, c.real_path, home, prefixes);
        // Stops the test when just one side has a value, since the lines below read both.
        ASSERT_EQ(plan.has_value(), c.program.has_value()) << c.name << " at " << c.real_path;
        if (!plan) continue;
        EXPECT_EQ(plan->program, *c.program);
        EXPECT_EQ(plan->args, c.args);
    }
}

namespace {

// A home folder, a PATH folder and a log of what the fake tools were started with.
struct Tools {
    // Declared first, so the paths and both environment values can be built from it, and destroyed
    // last, after the two ScopedEnv objects.
    TempDir dir;
    std::string home = dir / "home";
    std::string bin = dir / "bin";
    std::string log = dir / "ran.log";
    ScopedEnv home_env{"HOME", dir.path() + "/home"};
    ScopedEnv path_env{"PATH", path_before_system(dir.path() + "/bin")};

    Tools() {
        fs::create_directories(bin);
        fs::create_directories(home);
    }

    // A script that records its arguments and working folder, then does `then`.
    void script(const std::string& path, const std::string& then = "exit 0") const {
        // The shell fills in $0, $* and $(pwd) when the script runs, while the log path is written
        // into it now. Lines are appended, so several starts would all be seen.
        write_script(path, "echo \"$0 $* @ $(pwd)\" >> " + log + "\n" + then + "\n");
    }
    void link(const std::string& target, const std::string& link) const {
        fs::create_directories(fs::path(link).parent_path());
        fs::create_symlink(target, link);
    }
    // An empty string means that no fake tool has run.
    std::string ran() const { return fs::exists(log) ? read_file(log) : ""; }
};

// Turns both results into one string, with "ERR:" before a failure, so a test can compare the
// outcome in one line.
std::string outcome(const std::string& name, const HarnessSettings& settings = {}) {
    auto result = brindlex::update_harness(name, settings);
    return result.ok() ? *result : "ERR:" + result.message();
}

}  // namespace

TEST(UpdateHarness, OwnInstallerIsAskedToUpdateFromTheHomeFolder) {
    Tools tools;
    std::string real = tools.home + "/.local/share/claude/versions/2.1.0";
    tools.script(real);
    tools.link(real, tools.bin + "/claude");
    EXPECT_EQ(outcome("claude"), "Checked");
    // The line starts with the resolved path and not with the link in bin, so the link was
    // followed before the tool was started. The working folder is the home folder, not that of the
    // test.
    EXPECT_EQ(tools.ran(), real + " update @ " + tools.home + "\n");
}

TEST(UpdateHarness, ExitStatusAndSignalsAreFailures) {
    Tools tools;
    std::string agy = tools.home + "/.local/bin/agy";
    tools.script(agy, "exit 3");
    // The tool lies at its installer's own place, which is not the folder Tools put on PATH, so
    // PATH is changed to find it there.
    ScopedEnv path("PATH", path_before_system(tools.home + "/.local/bin"));
    EXPECT_EQ(outcome("agy"), "ERR:Update failed (exit 3)");
    // The script kills its own shell. A process ended by a signal has no exit code, and the
    // message shows -1 for it.
    tools.script(agy, "kill -9 $$");
    EXPECT_EQ(outcome("agy"), "ERR:Update failed (exit -1)");
}

TEST(UpdateHarness, OtherInstallationsAreLeftAlone) {
    Tools tools;
    // agy reached through a link that resolves elsewhere is not the installer's own file.
    std::string elsewhere = tools.dir / "opt/agy/agy";
    tools.script(elsewhere);
    tools.link(elsewhere, tools.bin + "/agy");
    EXPECT_EQ(outcome("agy"), "Managed externally");
    // codex from a language package manager.
    std::string npm = tools.dir / "lib/node_modules/@openai/codex/bin/codex.js";
    tools.script(npm);
    tools.link(npm, tools.bin + "/codex");
    EXPECT_EQ(outcome("codex"), "Managed externally");
    // Two different answers for the same tool: without a file on PATH it is not installed, and
    // with one it is found but has no known way to update.
    EXPECT_EQ(outcome("gemini"), "Not installed");
    tools.script(tools.bin + "/gemini");
    EXPECT_EQ(outcome("gemini"), "Managed externally");
    EXPECT_EQ(tools.ran(), "") << "nothing may run for these";
}

TEST(UpdateHarness, ACaskIsUpgradedWithItsPrefixesBrew) {
    Tools tools;
    std::string first = tools.dir / "first", second = tools.dir / "second";
    std::string real = second + "/Caskroom/codex/0.17/codex";
    tools.script(real);
    tools.link(real, tools.bin + "/codex");
    tools.script(second + "/bin/brew");
    HarnessSettings settings;
    // The order of the prefixes alone must not decide: the first is passed over because the cask
    // does not lie under it.
    settings.brew_prefixes = {first, second};  // the first has no such cask
    EXPECT_EQ(outcome("codex", settings), "Checked");
    // The log holds one line, from brew, so the codex script itself was not started.
    EXPECT_EQ(tools.ran(), second + "/bin/brew upgrade --cask codex @ " + tools.home + "\n");

    tools.script(second + "/bin/brew", "exit 1");
    EXPECT_EQ(outcome("codex", settings), "ERR:Update failed (exit 1)");
}

TEST(UpdateHarness, AHangingUpdateIsStoppedWithItsWholeGroup) {
    Tools tools;
    std::string agy = tools.home + "/.local/bin/agy";
    std::string pids = tools.dir / "pids";
    // Writes the process ids of the script and of its background sleep to a temporary name and
    // then renames it, so a reader never sees half a list. The final wait keeps the script
    // running, so only the timeout can end it.
    tools.script(agy, "echo $$ > " + pids + ".tmp\nsleep 60 &\necho $! >> " + pids + ".tmp\nmv " + pids + ".tmp " +
                          pids + "\nwait");
    ScopedEnv path("PATH", path_before_system(tools.home + "/.local/bin"));
    HarnessSettings settings;
    settings.timeout_seconds = 1;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome("agy", settings), "ERR:" + agy + " took too long to respond");
    // The limit leaves room beyond the one second timeout but is far below the 60 seconds of the
    // sleep, so waiting for the child to finish would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

    // Both recorded processes must be gone; stopping just the script would leave its sleep
    // running.
    expect_tool_processes_gone(pids, "the update");
}

TEST(UpdateHarness, TheCommandReportsItsText) {
    Tools tools;
    const brindlex::CommandTable& table = brindlex::test::all_commands();
    // Calls the command's body directly with a JSON payload, as the table would deliver it, and
    // returns the JSON text of the result.
    auto run = [&](nlohmann::json payload) {
        auto result =
            table.find("update_harness")->body(brindlex::CommandCall{"update_harness", std::move(payload), "main"});
        return result.ok() ? std::get<brindlex::JsonText>(*result).text : "ERR:" + result.message();
    };
    // The result is JSON, so the text comes with its quotation marks.
    EXPECT_EQ(run({{"name", "claude"}}), "\"Not installed\"");
    EXPECT_EQ(run({{"name", 5}}),
              "ERR:invalid args `name` for command `update_harness`: invalid type: integer `5`, expected a string");
}
