// Every task through the job runner with the real kicad-cli: Debian's 9.0.8 and the KiCad 10 of
// the test root, on temporary copies of KiCad's demos ecc83, pic_programmer and StickHub, and on
// fixtures made from them (no wires, every second track gone, zone fills gone, an exclusion, an
// empty board).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "ee/job.h"
#include "support/ee_projects.h"

namespace brindlex::ee {
namespace {

using test::EeProject;
using test::lists_file;
using test::read_file;

enum class Kicad { Nine, Ten };

struct Demo {
    const char* folder;
    const char* stem;
};
constexpr Demo kEcc83{"ecc83", "ecc83-pp"};
constexpr Demo kPic{"pic_programmer", "pic_programmer"};
constexpr Demo kStickHub{"stickhub", "StickHub"};

std::string kicad_of(Kicad kicad, const EeProject& project) {
    return kicad == Kicad::Nine ? std::string("/usr/bin/kicad-cli") : project.kicad10();
}

Job job_on(const EeProject& project, Kicad kicad, Task task, const std::string& source) {
    return Job{"j-" + std::string(task_word(task)), project.root, source, task,
               Paths{kicad_of(kicad, project), "", ""}};
}

// What one task leaves on a demo: the files that must be listed and whether the job is ok.
struct Expectation {
    Task task;
    const char* extension;  // of the design the job gets
    std::vector<std::string> files;
    bool ok = true;
    int exit_code = 0;  // of the last step that ran
};

std::string last_exit(const std::string& log) {
    auto at = log.rfind("\nExit ");
    if (at == std::string::npos) return "none";
    return log.substr(at + 6, log.find('\n', at + 6) - at - 6);
}

void run_every_task(Kicad kicad, const Demo& demo) {
    EeProject project;
    project.copy_demo(demo.folder);
    std::string stem = std::string(demo.folder) + "/" + demo.stem;
    // A 3D export whose models cannot all be used ends with exit 2 and keeps the file it wrote:
    // kicad-cli 9 fails the GLB on ecc83's unreadable VRML model and on pic_programmer's missing
    // standard models (kicad-packages3d, 4.7 GB, is not installed), 10 fails the STEP on both
    // ("Cannot use VRML models when exporting to non-mesh formats"). StickHub passes on both.
    bool vrml = std::string(demo.folder) != "stickhub";
    int glb_exit = vrml && kicad == Kicad::Nine ? 2 : 0;
    int step_exit = vrml && kicad == Kicad::Ten ? 2 : 0;
    std::string kicad_cli = kicad_of(kicad, project);
    ASSERT_FALSE(kicad_cli.empty());

    std::vector<Expectation> expectations = {
        {Task::Drc, "kicad_pcb", {"drc.json"}},
        {Task::Erc, "kicad_sch", {"erc.json"}},
        {Task::Bom, "kicad_sch", {"bom.csv"}},
        {Task::Netlist, "kicad_sch", {"connections.net"}},
        {Task::Glb, "kicad_pcb", {"assembly.glb"}, glb_exit == 0, glb_exit},
        {Task::Step, "kicad_pcb", {"assembly.step"}, step_exit == 0, step_exit},
        {Task::Fabrication, "kicad_pcb", {"drc.json", "positions.csv"}},
    };
    for (const auto& expected : expectations) {
        SCOPED_TRACE(std::string(task_word(expected.task)) + " on " + demo.folder);
        std::string source = stem + "." + expected.extension;
        auto run = test::run_ee(job_on(project, kicad, expected.task, source));
        ASSERT_TRUE(run.result.ok()) << run.result.message();
        const JobReport& report = *run.result;
        EXPECT_EQ(report.ok, expected.ok) << report.log;
        EXPECT_EQ(last_exit(report.log), std::to_string(expected.exit_code)) << report.log;
        EXPECT_TRUE(report.directory.starts_with("brindlex-exports/" + std::string(task_word(expected.task)) + "-"))
            << report.directory;
        for (const auto& name : expected.files) EXPECT_TRUE(lists_file(report, name)) << name << " in " << report.log;
        for (const auto& file : report.files) {
            EXPECT_FALSE(file.ends_with(".kicad_prl")) << file;
            struct stat st {};
            EXPECT_EQ(::stat((project.root + "/" + file).c_str(), &st), 0) << file;
        }
        // Progress: one event per step, in order, labelled as the log has it.
        ASSERT_FALSE(run.progress.empty());
        for (std::size_t i = 0; i < run.progress.size(); ++i) {
            EXPECT_EQ(run.progress[i].index, i + 1);
            EXPECT_EQ(run.progress[i].total, expected.task == Task::Fabrication ? 4u : 1u);
            EXPECT_NE(report.log.find("$ " + run.progress[i].label + "\n"), std::string::npos);
            EXPECT_TRUE(run.progress[i].label.starts_with(kicad_cli + " ")) << run.progress[i].label;
        }
        std::string folder = project.root + "/" + report.directory;
        if (expected.task == Task::Bom) {
            std::string bom = read_file(folder + "/bom.csv");
            EXPECT_TRUE(
                bom.starts_with("\"References\",\"Value\",\"Footprint\",\"Manufacturer\",\"MPN\","
                                "\"Manufacturer Part Number\",\"Datasheet\",\"Qty\",\"DNP\""))
                << bom.substr(0, 200);
            // Every part row carries its quantity.
            auto second_line = bom.substr(bom.find('\n') + 1);
            auto row = second_line.substr(0, second_line.find('\n'));
            EXPECT_NE(row.find(",\"1\","), std::string::npos) << row;
        }
        if (expected.task == Task::Netlist) EXPECT_TRUE(read_file(folder + "/connections.net").starts_with("(export"));
        if (expected.task == Task::Fabrication) {
            bool drill = false, gerber = false;
            for (const auto& file : report.files) {
                drill = drill || file.ends_with(".drl");
                gerber = gerber || file.ends_with(".gbr");
            }
            EXPECT_TRUE(drill && gerber) << report.log;
            EXPECT_EQ(run.progress.size(), 4u);
        }
    }
}

TEST(RealJobs, EveryTaskOnEcc83WithKicadNine) { run_every_task(Kicad::Nine, kEcc83); }
TEST(RealJobs, EveryTaskOnPicProgrammerWithKicadNine) { run_every_task(Kicad::Nine, kPic); }
TEST(RealJobs, EveryTaskOnStickHubWithKicadNine) { run_every_task(Kicad::Nine, kStickHub); }
TEST(RealJobs, EveryTaskOnEcc83WithKicadTen) { run_every_task(Kicad::Ten, kEcc83); }
TEST(RealJobs, EveryTaskOnPicProgrammerWithKicadTen) { run_every_task(Kicad::Ten, kPic); }
TEST(RealJobs, EveryTaskOnStickHubWithKicadTen) { run_every_task(Kicad::Ten, kStickHub); }

// The drc task does not judge the report: errors in it leave the job ok.
TEST(RealJobs, DrcJobIsOkWithErrorsAndFabricationStopsAtTheStrictDrc) {
    for (Kicad kicad : {Kicad::Nine, Kicad::Ten}) {
        SCOPED_TRACE(kicad == Kicad::Nine ? "KiCad 9" : "KiCad 10");
        EeProject project;
        std::string folder = project.copy_demo("ecc83");
        ASSERT_GT(test::strip_blocks(folder + "/ecc83-pp.kicad_pcb", "segment", true), 0u);

        auto drc = test::run_ee(job_on(project, kicad, Task::Drc, "ecc83/ecc83-pp.kicad_pcb"));
        ASSERT_TRUE(drc.result.ok()) << drc.result.message();
        EXPECT_TRUE(drc.result->ok) << drc.result->log;
        auto report = nlohmann::json::parse(read_file(project.root + "/" + drc.result->directory + "/drc.json"));
        EXPECT_FALSE(report["unconnected_items"].empty());

        auto fab = test::run_ee(job_on(project, kicad, Task::Fabrication, "ecc83/ecc83-pp.kicad_pcb"));
        ASSERT_TRUE(fab.result.ok()) << fab.result.message();
        EXPECT_FALSE(fab.result->ok);
        EXPECT_TRUE(fab.result->log.ends_with("\nExit 5\n")) << fab.result->log;
        EXPECT_EQ(fab.progress.size(), 1u);  // the Gerbers never ran
        EXPECT_TRUE(lists_file(*fab.result, "drc.json"));
    }
}

// KiCad 9 does not refill zones in its DRC, so a board saved without fills has open connections;
// KiCad 10 refills (on its own copy in memory) and leaves the design's bytes alone.
TEST(RealJobs, UnfilledZonesStopFabricationOnKicadNineOnly) {
    for (Kicad kicad : {Kicad::Nine, Kicad::Ten}) {
        SCOPED_TRACE(kicad == Kicad::Nine ? "KiCad 9" : "KiCad 10");
        EeProject project;
        std::string folder = project.copy_demo("stickhub");
        std::string board = folder + "/StickHub.kicad_pcb";
        ASSERT_GT(test::strip_blocks(board, "filled_polygon"), 0u);
        std::string bytes = read_file(board);
        auto fab = test::run_ee(job_on(project, kicad, Task::Fabrication, "stickhub/StickHub.kicad_pcb"));
        ASSERT_TRUE(fab.result.ok()) << fab.result.message();
        EXPECT_EQ(fab.result->ok, kicad == Kicad::Ten) << fab.result->log;
        if (kicad == Kicad::Nine) EXPECT_TRUE(fab.result->log.ends_with("\nExit 5\n")) << fab.result->log;
        EXPECT_EQ(read_file(board), bytes);
    }
}

// An empty board from pcbnew still has an outline error in its DRC.
TEST(RealJobs, AnEmptyBoardFromPcbnew) {
    EeProject project;
    std::string board = project.root + "/empty/empty.kicad_pcb";
    std::filesystem::create_directories(project.root + "/empty");
    auto made = test::run_process(
        {"/usr/bin/python3", "-I", "-c",
         "import sys, pcbnew\nb = pcbnew.NewBoard(sys.argv[1])\npcbnew.SaveBoard(sys.argv[1], b)\n", board});
    ASSERT_EQ(made.status, 0) << made.err;
    for (Kicad kicad : {Kicad::Nine, Kicad::Ten}) {
        auto drc = test::run_ee(job_on(project, kicad, Task::Drc, "empty/empty.kicad_pcb"));
        ASSERT_TRUE(drc.result.ok()) << drc.result.message();
        EXPECT_TRUE(drc.result->ok) << drc.result->log;
        auto fab = test::run_ee(job_on(project, kicad, Task::Fabrication, "empty/empty.kicad_pcb"));
        ASSERT_TRUE(fab.result.ok()) << fab.result.message();
        EXPECT_FALSE(fab.result->ok);
        EXPECT_TRUE(fab.result->log.ends_with("\nExit 5\n")) << fab.result->log;
    }
}

// On Debian's KiCad 9 the full build and the Beacon stop at their plan, before any folder is
// made: the routed board could not be refilled.
TEST(RealJobs, OnKicadNineTheBuildAndTheBeaconNeedKicadTen) {
    EeProject project;
    project.copy_demo("ecc83");
    std::string router = project.home + "/KiCadRoutingTools/py_router/autoroute.py";
    test::write_file(router, "");
    test::write_script(project.dir / "bin/python3.15", "exit 0\n");
    test::ScopedEnv path("PATH", project.dir / "bin:/usr/bin:/bin");
    for (Task task : {Task::Build, Task::Beacon}) {
        SCOPED_TRACE(std::string(task_word(task)));
        std::string source = task == Task::Beacon ? "Beacon.kicad_pcb" : "ecc83/ecc83-pp.kicad_pcb";
        auto refused = test::run_ee(job_on(project, Kicad::Nine, task, source));
        ASSERT_FALSE(refused.result.ok());
        EXPECT_EQ(refused.result.message(), "Route & export needs KiCad 10 or later to refill the routed board.");
        EXPECT_TRUE(refused.progress.empty());
        EXPECT_FALSE(std::filesystem::exists(project.root + "/brindlex-exports"));
    }
}

}  // namespace
}  // namespace brindlex::ee
