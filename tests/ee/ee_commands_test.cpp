// ee_run and ee_stop through the command table: decoding, one running job per id in the job
// registry, stopping, and the entry leaving the registry however the job ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ee/job.h"
#include "lib/command.h"
#include "support/ee_projects.h"

namespace brindlex {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::EeProject;

// Runs a command's body directly on the calling thread, so ee_run returns only when its job has
// ended. Tests that have to act while a job is running therefore make this call on a second
// thread. The name must be in the command table, because the lookup result is used directly.
CommandResult call(const std::string& name, const json& args) {
    return test::all_commands().find(name)->body(CommandCall{name, args, "main"});
}

// Folds both outcomes into one string to compare. The "failure: " prefix keeps an error apart from
// a result with the same text. A success has to hold JsonText, otherwise std::get throws.
std::string text_of(const CommandResult& result) {
    return result.ok() ? std::get<JsonText>(*result).text : "failure: " + result.message();
}

// The lock is held during the lookup because a job on another thread may be adding or removing its
// entry.
bool registered(const std::string& id) {
    JobsMap& jobs = jobs_registry();
    std::lock_guard guard(jobs.lock);
    return jobs.map.count(id) == 1;
}

// The paths are built from project.dir, so project has to stay the first member. The files gate
// and started are how a test and the script talk to each other.
struct EeCommands : ::testing::Test {
    EeProject project;
    std::string kicad = project.dir / "bin/kicad-cli";
    std::string gate = project.dir / "gate";
    std::string started = project.dir / "started";

    // The script answers a version call at once, so only a real step waits. Such a step first
    // creates the started file and, once the gate exists, writes an empty JSON object to the path
    // that follows --output.
    void SetUp() override {
        test::use_registered_registries();
        test::write_file(project.root + "/board.kicad_pcb", "(kicad_pcb)");
        // Waits for the gate file before it writes its report, so a test can hold a job running.
        test::write_script(
            kicad,
            "[ \"$1\" = version ] && { echo 9.0.8; exit 0; }\n"
            "touch '" +
                started +
                "'\n"
                "while [ ! -e '" +
                gate +
                "' ]; do sleep 0.02; done\n"
                "out=''; prev=''; for a in \"$@\"; do [ \"$prev\" = --output ] && out=$a; prev=$a; done\n"
                "echo '{}' > \"$out\"\n");
    }

    // A complete job that decodes. Tests for bad input take a copy and spoil one field.
    json job(const std::string& id) const {
        return {{"id", id},
                {"root", project.root},
                {"source", "board.kicad_pcb"},
                {"task", "drc"},
                {"config", {{"kicad", kicad}}}};
    }
    // Polls up to 500 times with 10 ms between, about 5 seconds, so a script that never starts
    // fails the test instead of hanging it.
    void wait_started() const {
        for (int i = 0; i < 500 && !std::filesystem::exists(started); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(std::filesystem::exists(started));
    }
};

// Each job is wrong in one way, and the message has to name exactly that. The check after each
// call shows that decoding fails before an entry is made for the id.
TEST_F(EeCommands, UndecodableJobsRegisterNothing) {
    json missing_source = job("a");
    missing_source.erase("source");
    json capital_task = job("a");
    capital_task["task"] = "Drc";
    json numeric_root = job("a");
    numeric_root["root"] = 5;
    json bad_paths = job("a");
    bad_paths["config"] = {{"router", false}};
    json no_config = job("a");
    no_config.erase("config");
    const std::string prefix = "failure: invalid args `job` for command `ee_run`: ";
    struct Case {
        json args;
        std::string expected;
    } cases[] = {
        {json::object(), prefix + "command ee_run missing required key job"},
        {{{"job", missing_source}}, prefix + "missing field `source`"},
        {{{"job", capital_task}},
         prefix + "unknown variant `Drc`, expected one of `drc`, `erc`, `bom`, `netlist`, `glb`, `step`, "
                  "`fabrication`, `router`, `freerouting`, `build`, `beacon`"},
        {{{"job", numeric_root}}, prefix + "invalid type: integer `5`, expected a string"},
        {{{"job", bad_paths}}, prefix + "invalid type: boolean `false`, expected a string"},
        {{{"job", no_config}}, prefix + "missing field `config`"},
        {{{"job", "drc"}}, prefix + "invalid type: string \"drc\", expected struct Job"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(call("ee_run", c.args)), c.expected);
        EXPECT_FALSE(registered("a"));
    }
    EXPECT_EQ(text_of(call("ee_stop", json::object())),
              "failure: invalid args `id` for command `ee_stop`: command ee_stop missing required key id");
}

TEST_F(EeCommands, OneJobPerIdAStopOfAnotherIdChangesNothingAndTheEntryGoes) {
    // A placeholder that the worker overwrites. It is read only after join(), so the two threads
    // never use it at the same time.
    CommandResult first = fail("not answered");
    std::thread worker([&] { first = call("ee_run", {{"job", job("same")}}); });
    wait_started();
    EXPECT_TRUE(registered("same"));
    // The first job is still held at the gate, so this call has to be refused by its id without
    // waiting.
    auto second = call("ee_run", {{"job", job("same")}});
    EXPECT_EQ(text_of(second), "failure: This job is already running.");
    EXPECT_EQ(text_of(call("ee_stop", {{"id", "unknown"}})), "null");
    EXPECT_TRUE(registered("same"));

    // Opening the gate lets the script finish. It has to come before join(), which would otherwise
    // wait for a job that cannot end.
    test::write_file(gate, "");
    worker.join();
    ASSERT_TRUE(first.ok()) << first.message();
    json report = json::parse(std::get<JsonText>(*first).text);
    // Checked on the raw text, because the parsed object no longer shows which key was written
    // first.
    EXPECT_EQ(std::get<JsonText>(*first).text.rfind("{\"directory\":", 0), 0u);
    EXPECT_EQ(report["ok"], true) << report.dump();
    EXPECT_FALSE(registered("same"));

    // The same id runs again once the first has left.
    auto again = call("ee_run", {{"job", job("same")}});
    // The gate file still exists, so this second run passes straight through and needs no thread.
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_FALSE(registered("same"));
}

// The gate is never opened here, so the script would wait on and only the stop can end it.
TEST_F(EeCommands, EeStopEndsTheRunningStepAndTheEntryGoes) {
    CommandResult result = fail("not answered");
    std::thread worker([&] { result = call("ee_run", {{"job", job("stop-me")}}); });
    wait_started();
    EXPECT_EQ(text_of(call("ee_stop", {{"id", "stop-me"}})), "null");
    worker.join();
    // A stopped job is still an answered command: the call succeeds, and the report carries ok as
    // false and a log whose last line is "Stopped".
    ASSERT_TRUE(result.ok()) << result.message();
    json report = json::parse(std::get<JsonText>(*result).text);
    EXPECT_EQ(report["ok"], false);
    EXPECT_TRUE(report["log"].get<std::string>().ends_with("\nStopped")) << report["log"];
    EXPECT_FALSE(registered("stop-me"));
}

TEST_F(EeCommands, AFailedJobLeavesTheRegistryAndAnEmptyConfigLooksEverythingUp) {
    json refused = job("refused");
    // The root is a valid string, so the job decodes and is refused later, because of the folder.
    // The message also shows that an empty config is accepted, unlike a missing one.
    refused["root"] = "/";
    refused["config"] = json::object();
    EXPECT_EQ(text_of(call("ee_run", {{"job", refused}})), "failure: Choose a project folder.");
    EXPECT_FALSE(registered("refused"));
}

}  // namespace
}  // namespace brindlex
