// Opening a project file in KiCad: the program beside the configured kicad-cli that fits the
// file starts detached (its own session, /dev/null for its streams, outliving the call), with
// the checked file as its one argument; anything else is refused before a program runs.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "ee/open_kicad.h"
#include "lib/command.h"
#include "support/test_support.h"

namespace brindlex::ee {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::TempDir;
using test::write_file;
using test::write_script;

CommandResult open_kicad(const json& args) {
    return test::all_commands().find("ee_open_kicad")->body(CommandCall{"ee_open_kicad", args, "main"});
}

std::string failure_of(const CommandResult& result) { return result ? std::string() : result.message(); }

// A kicad-cli folder whose KiCad programs record how they were started, then linger.
struct Kicad {
    TempDir dir;
    std::string bin = dir / "kicad/bin";
    std::string project = dir / "project";
    std::string cli = bin + "/kicad-cli";

    Kicad() {
        std::filesystem::create_directories(project);
        write_script(cli, "echo 9.0.8");
        for (const char* name : {"pcbnew", "eeschema", "kicad"}) {
            write_script(
                bin + "/" + name,
                std::string("out=") + (dir / "started") +
                    "\n"
                    "in=$(readlink /proc/$$/fd/0); stdout=$(readlink /proc/$$/fd/1)\n"
                    "{ echo \"" +
                    name +
                    "\"; for a in \"$@\"; do echo \"arg:$a\"; done;\n"
                    "  echo \"sid:$(cut -d' ' -f6 /proc/$$/stat)\"; echo \"stdin:$in\"; echo \"stdout:$stdout\";\n"
                    "  echo \"pid:$$\"; } > \"$out.partial\"\n"
                    "mv \"$out.partial\" \"$out\"\nexec sleep 3\n");
        }
        for (const char* file : {"blink.kicad_pcb", "blink.kicad_sch", "blink.kicad_pro", "notes.txt"})
            write_file(project + "/" + file, "(x)\n");
    }
    json args(const std::string& path, const std::string& kicad = "") const {
        return {{"config", {{"kicad", kicad.empty() ? cli : kicad}, {"router", ""}, {"freerouting", ""}}},
                {"root", project},
                {"path", path}};
    }
    // The record the started program wrote, waiting up to five seconds for it.
    std::string started() const {
        const std::string path = dir / "started";
        for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(50ms);
        return std::filesystem::exists(path) ? test::read_file(path) : "";
    }
};

TEST(OpenKicad, TheProgramForTheFileStartsDetachedWithTheFileAsItsOneArgument) {
    const std::pair<const char*, const char*> cases[] = {
        {"blink.kicad_pcb", "pcbnew"}, {"blink.kicad_sch", "eeschema"}, {"blink.kicad_pro", "kicad"}};
    for (const auto& [file, program] : cases) {
        Kicad kicad;
        const auto before = std::chrono::steady_clock::now();
        auto result = open_kicad(kicad.args(file));
        ASSERT_TRUE(result) << result.message();
        // The call returns at once: the program lingers for three seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << file;
        const std::string record = kicad.started();
        ASSERT_FALSE(record.empty()) << file;
        std::istringstream lines(record);
        std::string name, argument, sid, in, out, pid;
        std::getline(lines, name);
        std::getline(lines, argument);
        std::getline(lines, sid);
        std::getline(lines, in);
        std::getline(lines, out);
        std::getline(lines, pid);
        // The program is no child of ours; it ends with the test all the same.
        if (pid.starts_with("pid:")) ::kill(std::stoi(pid.substr(4)), SIGKILL);
        EXPECT_EQ(name, program);
        EXPECT_EQ(argument, "arg:" + kicad.project + "/" + file);
        EXPECT_NE(sid, "sid:" + std::to_string(::getsid(0))) << "the program shares our session";
        EXPECT_EQ(in, "stdin:/dev/null");
        EXPECT_EQ(out, "stdout:/dev/null");
        EXPECT_TRUE(pid.starts_with("pid:")) << "more than one argument: " << record;
    }
}

TEST(OpenKicad, RefusesBeforeAnythingStarts) {
    Kicad kicad;
    TempDir elsewhere;
    write_script(elsewhere / "kicad-cli", "echo 9.0.8");
    std::filesystem::create_directories(kicad.project + "/.git");
    write_file(kicad.project + "/.git/x.kicad_pcb", "(x)\n");
    const std::pair<json, std::string> cases[] = {
        {kicad.args("../blink.kicad_pcb"), "Choose a project file."},
        {kicad.args(".GIT/x.kicad_pcb"), "Choose a project file."},
        {kicad.args(kicad.project + "/blink.kicad_pcb"), "Choose a project file."},
        {kicad.args("notes.txt"), "Unsupported design file."},
        {kicad.args("gone.kicad_pcb"), "Missing design file: gone.kicad_pcb"},
        {kicad.args("blink.kicad_pcb", elsewhere / "kicad-cli"),
         "pcbnew was not found beside " + (elsewhere / "kicad-cli") + "."},
        // A saved path that does not resolve is never replaced by the system's KiCad.
        {kicad.args("blink.kicad_pcb", elsewhere / "missing/kicad-cli"),
         "KiCad was not found. Choose kicad-cli in Settings → Electrical."},
    };
    for (const auto& [args, text] : cases) EXPECT_EQ(failure_of(open_kicad(args)), text) << args.dump();
    EXPECT_FALSE(std::filesystem::exists(kicad.dir / "started"));
}

TEST(OpenKicad, OnlyTheThreeKicadProgramsAreNamed) {
    EXPECT_EQ(kicad_program_name("a/b.KiCad_PCB"), "pcbnew");
    EXPECT_EQ(kicad_program_name("b.kicad_sch"), "eeschema");
    EXPECT_EQ(kicad_program_name("b.kicad_pro"), "kicad");
    EXPECT_EQ(kicad_program_name("b.net"), "kicad");
    // A program of that name that is not executable does not count.
    Kicad kicad;
    std::filesystem::permissions(kicad.bin + "/eeschema",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(failure_of(open_kicad(kicad.args("blink.kicad_sch"))),
              "eeschema was not found beside " + kicad.cli + ".");
}

TEST(OpenKicad, ArgumentsAreChecked) {
    EXPECT_EQ(failure_of(open_kicad({{"root", "/tmp"}, {"path", "a.kicad_pcb"}})),
              "invalid args `config` for command `ee_open_kicad`: command ee_open_kicad missing required key config");
    EXPECT_EQ(failure_of(open_kicad({{"config", {{"kicad", 5}}}, {"root", "/tmp"}, {"path", "a.kicad_pcb"}})),
              "invalid args `config` for command `ee_open_kicad`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace brindlex::ee
