// The job runner's own rules with a fake kicad-cli that records its arguments: refused project
// folders, designs and export folders (nothing half-made), stopping before, between and during
// steps, hanging tools and their children, outputs that are missing or empty, a design that
// changes mid-job, flooding output, the file list, the fabrication closing checks, and a
// Freerouting job on a DSN made by KiCad's own Python.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "ee/runner.h"
#include "support/ee_projects.h"

namespace brindlex::ee {
namespace {

using namespace std::chrono_literals;
using test::EeProject;
using test::lists_file;
using test::read_file;
using test::write_file;
using test::write_script;

// A kicad-cli that says it is 9.0.8, appends each command line to `calls` and then runs the
// test's body with $out set to the value after --output.
struct FakeKicad {
    std::string path;
    // One line per non-version call: the working directory, a space, then the arguments. Runs
    // append to it, so a test that calls the runner repeatedly must remove it before checking a
    // single run.
    std::string calls;

    // `version_body` replaces the answer to `kicad-cli version`, so a test can fake another
    // release or a probe that hangs. Both file paths depend only on the project, so a second
    // FakeKicad on the same project overwrites the first one's script.
    FakeKicad(const EeProject& project, const std::string& body, const std::string& version_body = "echo 9.0.8") {
        path = project.dir / "bin/kicad-cli";
        calls = project.dir / "calls";
        // The version branch exits before the printf, so probes leave no trace in `calls`, which
        // holds job steps only. The loop remembers the previous argument and takes the one
        // following --output: for `pcb drc --output /x/drc.json board`, $out becomes /x/drc.json.
        // $out stays empty if the option is absent.
        write_script(path, "if [ \"$1\" = version ]; then " + version_body +
                               "; exit 0; fi\n"
                               "printf '%s\\n' \"$PWD $*\" >> '" +
                               calls +
                               "'\n"
                               "out=''; prev=''\n"
                               "for a in \"$@\"; do [ \"$prev\" = --output ] && out=$a; prev=$a; done\n" +
                               body);
    }
};

// Writes the output a clean kicad-cli step leaves, by subcommand.
const std::string kCleanOutputs =
    "case \"$1 $2 $3\" in\n"
    "  'pcb drc '*) printf '{\"violations\":[],\"unconnected_items\":[],\"schematic_parity\":[]}' > \"$out\" ;;\n"
    "  'pcb export gerbers') for l in F_Cu B_Cu Edge_Cuts; do echo G > \"${out}board-$l.gbr\"; done ;;\n"
    "  'pcb export drill') echo M48 > \"${out}board.drl\" ;;\n"
    "  *) echo done > \"$out\" ;;\n"
    "esac\n";

struct RunnerFixture : ::testing::Test {
    EeProject project;
    // These initialisers read `project.root`, so `project` has to stay declared above them;
    // members are initialised in declaration order.
    std::string board = project.root + "/board.kicad_pcb";
    std::string schematic = project.root + "/board.kicad_sch";
    std::string exports = project.root + "/brindlex-exports";

    // The contents are bare stubs, which is enough because the fake tool does not parse them. Both
    // files exist because the tests need a schematic beside the board, for example to touch it in
    // the middle of a job.
    void SetUp() override {
        write_file(board, "(kicad_pcb)");
        write_file(schematic, "(kicad_sch)");
    }

    // Only the first tool path is filled in; the other two stay empty, so these jobs depend on the
    // fake kicad-cli alone. `source` is relative to the project root.
    Job job(Task task, const std::string& kicad, const std::string& source = "board.kicad_pcb") const {
        return Job{"job-1", project.root, source, task, Paths{kicad, "", ""}};
    }
    bool exports_made() const { return std::filesystem::exists(exports); }
    // The report gives its directory relative to the project root, as in
    // brindlex-exports/drc-0123456789, so the root has to be put in front before the file system
    // can be asked about it.
    std::string folder(const JobReport& report) const { return project.root + "/" + report.directory; }
};

TEST_F(RunnerFixture, RefusedProjectFoldersAndDesignsMakeNothing) {
    FakeKicad kicad(project, kCleanOutputs);
    // The traps below are real files, links and folders, so that a case is refused by the rule it
    // names and not merely because its path is absent.
    std::filesystem::create_directories(project.root + "/sub");
    write_file(project.root + "/sub/inner.kicad_pcb", "(kicad_pcb)");
    std::filesystem::create_directory_symlink(project.root + "/sub", project.root + "/linked");
    // This link points at a valid board inside the project, so its refusal shows that links are
    // turned down even when they do not lead outside.
    std::filesystem::create_symlink(board, project.root + "/link.kicad_pcb");
    write_file(project.dir / "outside.kicad_pcb", "(kicad_pcb)");
    std::filesystem::create_symlink(project.dir / "outside.kicad_pcb", project.root + "/outside.kicad_pcb");
    // Opening a FIFO for reading blocks until a writer appears, and there is none here. The runner
    // has to reject it by file type, or the test would hang.
    ASSERT_EQ(::mkfifo((project.root + "/fifo.kicad_pcb").c_str(), 0600), 0);
    std::filesystem::create_directories(project.root + "/folder.kicad_pcb");
    std::filesystem::create_directories(project.root + "/.git");
    // A board that really exists in .git proves the folder is refused by name. The .GIT case has
    // no folder of its own on a case-sensitive file system, yet expects the same message and not
    // the one for a missing file.
    write_file(project.root + "/.git/board.kicad_pcb", "(kicad_pcb)");
    write_file(project.root + "/notes.txt", "x");
    write_file(project.dir / "file", "x");

    // The messages also fix the order of the checks. `linked/../board.kicad_pcb` reports the link,
    // so components are examined from left to right and the link is met before the `..`;
    // `sub/../board.kicad_pcb` has no link and reports the `..`. The literals with \x01 and \x9B
    // are split in two because a hex escape swallows every hex digit after it, and the "a" of
    // "ard" is one.
    struct Case {
        const char* name;
        std::string root;  // "" for the project
        std::string source;
        std::string expected;
        // Drc by default, so cases name a task only when it matters. The last one asks for Erc on
        // an existing board, where only the extension is wrong for the task.
        Task task = Task::Drc;
    } cases[] = {
        {"home folder", project.home, "board.kicad_pcb", "Choose a project folder."},
        {"the root", "/", "board.kicad_pcb", "Choose a project folder."},
        {"a file", project.dir / "file", "board.kicad_pcb", "Choose a project folder."},
        {"missing folder", project.dir / "none", "board.kicad_pcb", "No such file or directory (os error 2)"},
        {"control character", "",
         "bo\x01"
         "ard.kicad_pcb",
         "Unsupported design file."},
        {"C1 control character", "",
         "bo\xC2\x9B"
         "ard.kicad_pcb",
         "Unsupported design file."},
        {"no design file", "", "notes.txt", "Unsupported design file."},
        {"hidden", "", ".board.kicad_pcb", "Unsupported design file."},
        {"parent", "", "../board.kicad_pcb", "Choose a project file."},
        {"parent inside", "", "sub/../board.kicad_pcb", "Choose a project file."},
        {"current folder first", "", "./board.kicad_pcb", "Choose a project file."},
        {"absolute", "", board, "Choose a project file."},
        {"repository folder", "", ".git/board.kicad_pcb", "Choose a project file."},
        {"repository folder in capitals", "", ".GIT/board.kicad_pcb", "Choose a project file."},
        {"a linked folder", "", "linked/inner.kicad_pcb", "Symbolic links cannot be used as design files."},
        {"a link before a bad component", "", "linked/../board.kicad_pcb",
         "Symbolic links cannot be used as design files."},
        {"a linked board", "", "link.kicad_pcb", "Symbolic links cannot be used as design files."},
        {"outside through a link", "", "outside.kicad_pcb", "Symbolic links cannot be used as design files."},
        {"a FIFO", "", "fifo.kicad_pcb", "Missing design file: fifo.kicad_pcb"},
        {"a folder", "", "folder.kicad_pcb", "Missing design file: folder.kicad_pcb"},
        {"missing", "", "gone.kicad_pcb", "Missing design file: gone.kicad_pcb"},
        {"board for a schematic task", "", "board.kicad_pcb", "Select a .kicad_sch file.", Task::Erc},
    };
    for (const auto& c : cases) {
        // The tool path is valid in this loop, which leaves the folder, the design or the task as
        // the reason for a refusal.
        Job j = job(c.task, kicad.path, c.source);
        if (!c.root.empty()) j.root = c.root;
        auto run = test::run_ee(j);
        ASSERT_FALSE(run.result.ok()) << c.name;
        EXPECT_EQ(run.result.message(), c.expected) << c.name;
        EXPECT_FALSE(exports_made()) << c.name;
    }
    // Here the project and the design are good and only the tool is missing, so the message has to
    // come from the tool check, and that check has to precede making the export folder.
    auto missing_tool = test::run_ee(job(Task::Drc, project.dir / "nowhere/kicad-cli"));
    ASSERT_FALSE(missing_tool.result.ok());
    EXPECT_EQ(missing_tool.result.message(), "Select kicad-cli under Tools.");
    EXPECT_FALSE(exports_made());
    // Version probes are not recorded, so this rules out job steps but says nothing about probes.
    EXPECT_FALSE(std::filesystem::exists(kicad.calls)) << "no step may run";
}

TEST_F(RunnerFixture, AProjectReachedThroughALinkWorksInItsCanonicalFolder) {
    FakeKicad kicad(project, kCleanOutputs);
    std::filesystem::create_directory_symlink(project.root, project.dir / "alias");
    std::filesystem::create_directories(project.root + "/hw");
    write_file(project.root + "/hw/main.kicad_pcb", "(kicad_pcb)");
    // A "." in the middle of the path is accepted, unlike the leading "./" refused above. It is
    // dropped on the way: the command line checked below contains hw/main.kicad_pcb.
    Job j = job(Task::Drc, kicad.path, "hw/./main.kicad_pcb");
    j.root = project.dir / "alias";
    auto run = test::run_ee(j);
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    EXPECT_TRUE(run.result->ok) << run.result->log;
    EXPECT_TRUE(std::filesystem::is_directory(exports));
    EXPECT_TRUE(lists_file(*run.result, "drc.json"));
    // The step ran in the export folder, on the design below the canonical project folder.
    std::string call = read_file(kicad.calls);
    // Taking the canonical form here keeps the comparison right even if the test folder itself is
    // reached through a link.
    std::string canonical = std::filesystem::canonical(project.root).string();
    // The recorded line starts with the working directory, so this prefix checks the directory the
    // step ran in and its subcommand in one go.
    EXPECT_TRUE(call.starts_with(canonical + "/" + run.result->directory + " pcb drc")) << call;
    EXPECT_NE(call.find(" " + canonical + "/hw/main.kicad_pcb"), std::string::npos) << call;
}

TEST_F(RunnerFixture, ExportRootMustBeAPlainFolderOfTheProject) {
    FakeKicad kicad(project, kCleanOutputs);
    const std::string refused = "Use a regular brindlex-exports folder in the project.";
    std::filesystem::create_directories(project.dir / "elsewhere");
    std::filesystem::create_directories(project.root + "/inner");

    // The link's target is a genuine, empty folder. Following it would work, so only an explicit
    // check for links can refuse it, and the emptiness check below shows nothing was written
    // through it.
    std::filesystem::create_directory_symlink(project.dir / "elsewhere", exports);
    auto outside = test::run_ee(job(Task::Drc, kicad.path));
    ASSERT_FALSE(outside.result.ok());
    EXPECT_EQ(outside.result.message(), refused);
    EXPECT_TRUE(std::filesystem::is_empty(project.dir / "elsewhere"));

    // remove() deletes the link and leaves its target alone, which clears the name for the next
    // variant.
    std::filesystem::remove(exports);
    // A target within the project is refused as well: the rule is about `brindlex-exports` being a
    // link, not about where the link leads.
    std::filesystem::create_directory_symlink(project.root + "/inner", exports);
    auto inner = test::run_ee(job(Task::Drc, kicad.path));
    ASSERT_FALSE(inner.result.ok());
    EXPECT_EQ(inner.result.message(), refused);
    EXPECT_TRUE(std::filesystem::is_empty(project.root + "/inner"));

    std::filesystem::remove(exports);
    write_file(exports, "not a folder");
    auto file = test::run_ee(job(Task::Drc, kicad.path));
    ASSERT_FALSE(file.result.ok());
    EXPECT_EQ(file.result.message(), refused);

    std::filesystem::remove(exports);
    // With the name free, the same job succeeds, so the refusals above were due to the export root
    // alone. The runner then creates both the root and the job's own folder.
    auto made = test::run_ee(job(Task::Drc, kicad.path));
    ASSERT_TRUE(made.result.ok()) << made.result.message();
    struct stat st {};
    ASSERT_EQ(::stat(exports.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions. Both levels must be open to the
    // owner only, so designs and reports are not readable by other users.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(folder(*made.result).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The job's folder is named after the task, followed by ten lowercase hex digits.
    EXPECT_TRUE(std::regex_match(made.result->directory, std::regex("brindlex-exports/drc-[0-9a-f]{10}")))
        << made.result->directory;
    EXPECT_FALSE(std::filesystem::exists(kicad.calls + ".never"));
}

TEST_F(RunnerFixture, AStopBeforeTheStepsMakesNoFolder) {
    FakeKicad kicad(project, kCleanOutputs);
    // The flag is set before the job starts, so the runner returns an error and no report. A stop
    // that arrives once steps have begun gives a successful result whose report has `ok` false, as
    // the next two tests show.
    std::atomic<bool> cancel{true};
    auto run = test::run_ee(job(Task::Fabrication, kicad.path), cancel);
    ASSERT_FALSE(run.result.ok());
    EXPECT_EQ(run.result.message(), "Stopped.");
    EXPECT_FALSE(exports_made());
}

TEST_F(RunnerFixture, AStopDuringAStepEndsItsWholeProcessGroup) {
    std::string pids = project.dir / "pids";
    // The script starts a long sleep as a child, writes its own pid and the child's on one line,
    // and waits. Killing only the script would leave the sleep running, which is what the final
    // check looks for.
    FakeKicad kicad(project, "sleep 300 &\necho \"$$ $!\" > '" + pids + "'\nwait\n");
    std::atomic<bool> cancel{false};
    test::EeRun run;
    // run_ee blocks until the job ends, so it runs on its own thread while this one raises the
    // flag. `run` is written by the worker and may be read only after join().
    std::thread worker([&] { run = test::run_ee(job(Task::Drc, kicad.path), cancel); });
    // Waits up to 500 × 10 ms = 5 s for the space between the two pids. The file alone is not
    // enough, because the shell creates it before echo has written anything.
    for (int i = 0; i < 500 && read_file(pids).find(' ') == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
    auto stopped_at = std::chrono::steady_clock::now();
    cancel.store(true);
    worker.join();
    // The tool would sleep for 300 s, so ending within a second means it was stopped and not
    // waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1s);
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    EXPECT_FALSE(run.result->ok);
    // A step cut short ends the log with "Stopped" and no exit line. A stop noticed between steps
    // logs "Exit 0" first and then "Stopped." with a full stop and a newline, so the two endings
    // tell the cases apart.
    EXPECT_TRUE(run.result->log.ends_with("\nStopped")) << run.result->log;
    EXPECT_TRUE(run.result->log.starts_with("$ " + kicad.path + " pcb drc ")) << run.result->log;
    test::expect_tool_processes_gone(pids, "the stopped kicad-cli");
}

TEST_F(RunnerFixture, AStopBetweenStepsEndsTheJobWithItsLine) {
    // The first step exits at once but a child of it keeps its output open for a moment; the
    // stop arrives after the step's own process has gone, so the step still ends normally.
    std::string pid_file = project.dir / "first";
    // The background subshell inherits the step's output and holds it open for about a second
    // after the script has exited. That gives the test a window in which the process is gone but
    // the step is not finished.
    FakeKicad kicad(project, "echo \"$$\" > '" + pid_file + "'\n(sleep 1) &\n" + kCleanOutputs);
    std::atomic<bool> cancel{false};
    test::EeRun run;
    std::thread worker([&] { run = test::run_ee(job(Task::Fabrication, kicad.path), cancel); });
    pid_t first = 0;
    // atoi gives 0 for an empty file, so the loop goes on until a real pid can be read, for at
    // most 5 s.
    for (int i = 0; i < 500 && !(first = std::atoi(read_file(pid_file).c_str())); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(first, 0);
    // Polls every 2 ms, finer than elsewhere, because the stop must land inside the one-second
    // window. Raising the flag while the script still lives would test a stop during a step
    // instead.
    for (int i = 0; i < 500 && !test::process_gone(first); ++i) std::this_thread::sleep_for(2ms);
    cancel.store(true);
    worker.join();
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    EXPECT_FALSE(run.result->ok);
    EXPECT_TRUE(run.result->log.ends_with("\nExit 0\nStopped.\n")) << run.result->log;
    // A complete fabrication job reports four steps, so one entry shows that the second was not
    // started.
    EXPECT_EQ(run.progress.size(), 1u);
    EXPECT_TRUE(lists_file(*run.result, "drc.json"));  // what was made so far is listed
}

TEST_F(RunnerFixture, AVersionProbeThatHangsIsKilledWithItsChildAtTheDeadline) {
    std::string pids = project.dir / "pids";
    // The probe writes its pids and then waits on a 300-second child, which shares its output.
    // Ending the probe therefore means killing both processes.
    FakeKicad kicad(project, kCleanOutputs, "sleep 300 & echo \"$$ $!\" > '" + pids + "'; wait");
    auto started = std::chrono::steady_clock::now();
    auto run = test::run_ee(job(Task::Drc, kicad.path));
    auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the probe was given its time and not dropped at once; the upper
    // bound shows that the deadline ended it, with some slack for a busy machine.
    EXPECT_GE(took, 6s);
    EXPECT_LT(took, 9s);
    test::expect_tool_processes_gone(pids, "the hanging version probe");
    // No version means KiCad 9's command line: the DRC still runs, without refilling.
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    EXPECT_TRUE(run.result->ok) << run.result->log;
    EXPECT_EQ(read_file(kicad.calls).find("--refill-zones"), std::string::npos);
}

TEST_F(RunnerFixture, KicadTenVersionsRefillZones) {
    // The major number decides, and it must parse: "10" works without a dot and "+11.2" with a
    // sign. "-10.0" is below ten, "1O.0" contains a capital letter O, and 99999999999 does not fit
    // in 32 bits. Text that yields no usable number gets the command line without refilling, as an
    // unanswered probe does.
    struct Case {
        const char* version;
        bool refill;
    } cases[] = {{"10.0.7", true}, {"+11.2", true}, {"9.0.8", false}, {"10", true},
                 {"-10.0", false}, {"1O.0", false}, {"", false},      {"99999999999.0", false}};
    for (const auto& c : cases) {
        FakeKicad kicad(project, kCleanOutputs, std::string("printf '%s\\n' '") + c.version + "'");
        // The script appends, so a --refill-zones left by an earlier version in the table would
        // make the later ones look refilled. Removing a file that does not exist yet, as in the
        // first round, is harmless.
        std::filesystem::remove(kicad.calls);
        auto run = test::run_ee(job(Task::Drc, kicad.path));
        ASSERT_TRUE(run.result.ok()) << c.version << ": " << run.result.message();
        EXPECT_EQ(read_file(kicad.calls).find("--refill-zones") != std::string::npos, c.refill) << c.version;
    }
}

TEST_F(RunnerFixture, AStepMustLeaveANonEmptyRegularFile) {
    // The target has content, so the link case can fail only because the output is a link and not
    // because it is empty.
    write_file(project.dir / "filled.json", "{}");
    // These bodies all exit with 0, so the exit code cannot reveal the problem and the runner has
    // to look at the output itself. ln, mkfifo and mkdir fail on a path that exists, so the runs
    // also depend on getting a fresh export folder.
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"nothing written", "exit 0\n"},
        {"an empty file", ": > \"$out\"\n"},
        {"a link to a filled file", "ln -s '" + (project.dir / "filled.json") + "' \"$out\"\n"},
        {"a FIFO", "mkfifo \"$out\"\n"},
        {"a folder", "mkdir \"$out\"\n"},
    };
    for (const auto& c : cases) {
        FakeKicad kicad(project, c.body);
        // Fabrication is used because it has further steps; the single progress entry below then
        // shows that a bad output ends the job at once.
        auto run = test::run_ee(job(Task::Fabrication, kicad.path));
        ASSERT_TRUE(run.result.ok()) << c.name << ": " << run.result.message();
        EXPECT_FALSE(run.result->ok) << c.name;
        EXPECT_TRUE(run.result->log.ends_with("\nExit 0\nExpected output is missing or empty.\n"))
            << c.name << ": " << run.result->log;
        EXPECT_EQ(run.progress.size(), 1u) << c.name;
    }
}

TEST_F(RunnerFixture, ExitCodesEndTheJobAndTheStrictDrcIsChecked) {
    FakeKicad fails(project, "echo 'Failed to load board' >&2; exit 3\n");
    auto failed = test::run_ee(job(Task::Fabrication, fails.path));
    ASSERT_TRUE(failed.result.ok());
    EXPECT_FALSE(failed.result->ok);
    // The tool's error text ends in its own newline and the runner puts another before "Exit 3",
    // hence the blank line between them.
    EXPECT_TRUE(failed.result->log.ends_with("\nFailed to load board\n\nExit 3\n")) << failed.result->log;

    // Constructed only after the first job has finished, since it replaces the script at the same
    // path. This DRC exits with 0 and leaves a non-empty report, so it passes the step checks and
    // only reading the severity in the JSON can stop the job.
    FakeKicad errors(
        project,
        "case \"$1 $2\" in 'pcb drc') printf '{\"violations\":[{\"severity\":\"error\"}]}' > \"$out\" ;; esac\n");
    auto refused = test::run_ee(job(Task::Fabrication, errors.path));
    ASSERT_TRUE(refused.result.ok());
    EXPECT_FALSE(refused.result->ok);
    EXPECT_TRUE(refused.result->log.ends_with(
        "\nExit 0\nDRC reported errors or unresolved items. Review the report before exporting."))
        << refused.result->log;

    // The drc task keeps the same report and is ok.
    auto drc = test::run_ee(job(Task::Drc, errors.path));
    ASSERT_TRUE(drc.result.ok());
    EXPECT_TRUE(drc.result->ok) << drc.result->log;
}

TEST_F(RunnerFixture, FabricationNeedsDrillAndGerberFiles) {
    // Gerber and drill steps write into a folder, so an empty result is not caught by the step
    // itself: "no drill" exits with 0 and the job goes on. The counting comes at the end.
    // Extensions match in either case (.GTL, .DRL), and a .gbrjob file does not count as a layer.
    struct Case {
        const char* name;
        std::string gerbers, drill;
        bool ok;
        std::string tail;
    } cases[] = {
        {"complete", "echo G > \"${out}b-F_Cu.gbr\"", "echo M > \"${out}b.drl\"", true, "\nExit 0\n"},
        {"upper-case drill", "echo G > \"${out}b.GTL\"", "echo M > \"${out}B.DRL\"", true, "\nExit 0\n"},
        {"no drill", "echo G > \"${out}b-F_Cu.gbr\"", "exit 0", false,
         "\nExit 0\nNo drill file was generated. Check whether the board has holes.\n"},
        {"no Gerbers", "echo G > \"${out}b.gbrjob\"", "echo M > \"${out}b.drl\"", false,
         "\nExit 0\nNo Gerber layers were generated.\n"},
    };
    for (const auto& c : cases) {
        FakeKicad kicad(project,
                        "case \"$1 $2 $3\" in\n"
                        "  'pcb drc '*) printf '{\"violations\":[]}' > \"$out\" ;;\n"
                        "  'pcb export gerbers') " +
                            c.gerbers +
                            " ;;\n"
                            "  'pcb export drill') " +
                            c.drill +
                            " ;;\n"
                            "  *) echo x > \"$out\" ;;\nesac\n");
        auto run = test::run_ee(job(Task::Fabrication, kicad.path));
        ASSERT_TRUE(run.result.ok()) << c.name;
        EXPECT_EQ(run.result->ok, c.ok) << c.name << ": " << run.result->log;
        EXPECT_TRUE(run.result->log.ends_with(c.tail)) << c.name << ": " << run.result->log;
        // Four steps in the failing cases too, which places the drill and Gerber checks after the
        // last step.
        EXPECT_EQ(run.progress.size(), 4u) << c.name;
    }
}

TEST_F(RunnerFixture, ADesignChangedDuringFabricationStopsIt) {
    // Touching the schematic leaves its content as it was and sets the date back to 2001, so a
    // changed time counts even when it is older. The rules file does not exist when the job
    // starts, so appearing counts as a change too. Files unrelated to the design, such as
    // notes.txt, are ignored.
    struct Case {
        const char* name;
        std::string change;
        bool stops;
    } cases[] = {
        {"the board rewritten", "echo '(kicad_pcb)' > '" + board + "'", true},
        {"the schematic touched", "touch -d '2001-01-01' '" + schematic + "'", true},
        {"rules added", "echo '(rules)' > '" + project.root + "/board.kicad_dru'", true},
        {"an unrelated file", "echo x > '" + project.root + "/notes.txt'", false},
    };
    for (const auto& c : cases) {
        // Clears the rules file left by the "rules added" round, so that each round starts without
        // one.
        std::filesystem::remove(project.root + "/board.kicad_dru");
        // The change is made inside the DRC step, which then writes a clean report. Nothing but
        // the change can stop the job.
        FakeKicad kicad(project, "case \"$1 $2\" in 'pcb drc') " + c.change + " ;; esac\n" + kCleanOutputs);
        auto run = test::run_ee(job(Task::Fabrication, kicad.path));
        ASSERT_TRUE(run.result.ok()) << c.name << ": " << run.result.message();
        EXPECT_EQ(run.result->ok, !c.stops) << c.name << ": " << run.result->log;
        if (c.stops) {
            EXPECT_TRUE(run.result->log.ends_with(
                "\nExit 0\nThe design changed during export. Discard this set and run it again.\n"))
                << c.name << ": " << run.result->log;
            // The change is noticed right after the step in which it happened, before Gerbers are
            // made from a different design.
            EXPECT_EQ(run.progress.size(), 1u) << c.name;
        }
    }
}

TEST_F(RunnerFixture, FloodingOutputKeepsTheLastEightKibibytesOfEachStream) {
    // Three million bytes per stream is far more than a pipe buffers, so the tool would block if
    // the runner did not keep reading. The final text has no newline and goes to stderr, which
    // lets the last check show that the end of the stream is what is kept.
    FakeKicad kicad(project,
                    "yes out | head -c 3000000\nyes err | head -c 3000000 >&2\nprintf 'the end' >&2\n" + kCleanOutputs);
    auto run = test::run_ee(job(Task::Drc, kicad.path));
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    EXPECT_TRUE(run.result->ok);
    const std::string& log = run.result->log;
    const std::string marker = "[\xE2\x80\xA6 earlier output omitted \xE2\x80\xA6]\n";
    auto first = log.find(marker);
    ASSERT_NE(first, std::string::npos) << log.substr(0, 300);
    // Searching again from just past the first hit finds a second marker: the two streams are
    // trimmed separately.
    EXPECT_NE(log.find(marker, first + 1), std::string::npos);
    // The marker is 33 bytes, so the limit is 16384 + 66 + 1024 = 17474. The last 1024 leave room
    // for the command line and the exit line.
    EXPECT_LT(log.size(), 2 * 8192 + 2 * marker.size() + 1024);
    EXPECT_TRUE(log.ends_with("the end\nExit 0\n"));
}

TEST_F(RunnerFixture, TheFileListSkipsSettingsTablesLinksAndFolders) {
    // The extra entries are made next to the report, in the export folder. B.KICAD_PRL checks that
    // the settings extension is matched regardless of case, and link.json points at a real report,
    // so it is skipped for being a link.
    FakeKicad kicad(project,
                    kCleanOutputs +
                        "for name in board.kicad_prl B.KICAD_PRL fp-lib-table sym-lib-table 'with space.csv'; do\n"
                        "  echo x > \"$(dirname \"$out\")/$name\"; done\n"
                        "mkdir \"$(dirname \"$out\")/sub\"; ln -s drc.json \"$(dirname \"$out\")/link.json\"\n");
    auto run = test::run_ee(job(Task::Drc, kicad.path));
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    // Compares the whole list, so both the order and the project-relative form of the paths
    // matter. The name with a space must come through unchanged.
    EXPECT_EQ(run.result->files, (std::vector<std::string>{run.result->directory + "/drc.json",
                                                           run.result->directory + "/with space.csv"}));
}

TEST_F(RunnerFixture, TheFileListLooksAtTheFirst512Entries) {
    // 600 empty files and the report make 601 entries, more than the limit. The CSV files are
    // empty on purpose of brevity only; the list does not require content.
    FakeKicad kicad(project,
                    kCleanOutputs + "cd \"$(dirname \"$out\")\" && for i in $(seq 1 600); do : > f$i.csv; done\n");
    auto run = test::run_ee(job(Task::Drc, kicad.path));
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    // Only the number and the sorting are checked. Which 512 of the 601 entries are taken is left
    // open, so drc.json may be absent from the list.
    EXPECT_EQ(run.result->files.size(), 512u);
    EXPECT_TRUE(std::is_sorted(run.result->files.begin(), run.result->files.end()));
}

// Freerouting on a DSN that KiCad 9's Python writes for ecc83 (kicad-cli exports none).
TEST(FreeroutingJob, RunsTheProgramOnTheDsnAndChecksTheSession) {
    EeProject project;
    std::string folder = project.copy_demo("ecc83");
    std::string dsn = folder + "/ecc83-pp.dsn";
    // -I runs Python isolated from PYTHON* variables and the user's own packages, so the system's
    // pcbnew is the one loaded. The export's boolean result becomes the exit status checked below.
    auto exported = test::run_process({"/usr/bin/python3", "-I", "-c",
                                       "import sys, pcbnew\nb = pcbnew.LoadBoard(sys.argv[1])\n"
                                       "sys.exit(0 if pcbnew.ExportSpecctraDSN(b, sys.argv[2]) else 1)\n",
                                       folder + "/ecc83-pp.kicad_pcb", dsn});
    ASSERT_EQ(exported.status, 0) << exported.err;
    ASSERT_TRUE(read_file(dsn).starts_with("(pcb ")) << read_file(dsn).substr(0, 80);

    std::string argv_file = project.dir / "freerouting-argv";
    std::string cli = project.dir / "bin/freerouting-cli";
    // The arguments are saved one per line so that they can be compared exactly. The loop picks up
    // the paths after -de and -do, and the script exits with 9 unless the input begins like a DSN,
    // so a wrong path fails the job instead of yielding a session.
    write_script(cli, "printf '%s\\n' \"$@\" > '" + argv_file +
                          "'\n"
                          "while [ $# -gt 0 ]; do case \"$1\" in -de) dsn=$2 ;; -do) ses=$2 ;; esac; shift; done\n"
                          "head -c 5 \"$dsn\" | grep -q '(pcb' || exit 9\n"
                          "echo '(session routed)' > \"$ses\"\n");
    // The Freerouting program goes in the third tool path; kicad-cli stays empty, which this task
    // must accept.
    Job job{"fr", project.root, "ecc83/ecc83-pp.dsn", Task::Freerouting, Paths{"", "", cli}};
    auto run = test::run_ee(job);
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    EXPECT_TRUE(run.result->ok) << run.result->log;
    EXPECT_TRUE(lists_file(*run.result, "routed.ses"));
    std::string canonical = std::filesystem::canonical(project.root).string();
    // Both paths are absolute and below the canonical root. Comparing the full text also fails if
    // one of the switches that turn off the GUI, the API server and telemetry is lost or
    // reordered.
    EXPECT_EQ(read_file(argv_file), "-de\n" + canonical + "/ecc83/ecc83-pp.dsn\n-do\n" + canonical + "/" +
                                        run.result->directory +
                                        "/routed.ses\n--gui.enabled=false\n--api_server.enabled=false\n"
                                        "--usage_and_diagnostic_data.basic_telemetry=false\n"
                                        "--usage_and_diagnostic_data.extended_telemetry=false\n");
    ASSERT_EQ(run.progress.size(), 1u);
    // The 4 is the length of " -de", so the label must begin with the program's path and its first
    // argument.
    EXPECT_EQ(run.progress[0].label.substr(0, cli.size() + 4), cli + " -de");

    // A "+" anywhere in the design's path is refused before anything runs.
    std::filesystem::create_directories(project.root + "/a+b");
    // A copy of the DSN that was just accepted, so the "+" in the folder name is the only
    // difference that can cause the refusal.
    std::filesystem::copy_file(dsn, project.root + "/a+b/board.dsn");
    job.source = "a+b/board.dsn";
    auto plus = test::run_ee(job);
    ASSERT_FALSE(plus.result.ok());
    EXPECT_EQ(plus.result.message(), "Freerouting treats + as a file separator. Choose a path without it.");
}

}  // namespace
}  // namespace brindlex::ee
