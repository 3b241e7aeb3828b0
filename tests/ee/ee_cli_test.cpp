// The electrical command-line modes from the inside: the file rules, the report counting and
// the summary, and the two modes driven with stand-in tools, jobs and installers.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "ee/cli/ee_setup_mode.h"
#include "ee/cli/modes.h"
#include "ee/cli/pcb_build_mode.h"
#include "ee/cli/pcb_summary.h"
#include "ee/cli/stop_flag.h"
#include "ee/file_kind.h"
#include "ee/read_file.h"
#include "fs/git_name.h"
#include "support/test_support.h"

namespace brindlex::ee {
namespace {

using test::TempDir;

// Root of the stored export folders, one subfolder per case, such as complete or no-drc. The
// summary tests pass it as the project folder, and PcbBuildFake returns it as the current folder,
// so a build run with the fake counts the same stored reports without any real tool having written
// them.
const std::string kFixtures = std::string(BRINDLEX_TEST_DATA) + "/ee_cli";

// The whole name has to match, ignoring case. The false rows are near misses: ".gitignore" begins
// with the right four characters, "x.git" ends with them, and "..git" has one dot too many.
TEST(GitName, MatchesDotGitInAnyCaseOnly) {
    struct Case {
        const char* name;
        bool git;
    } cases[] = {
        {".git", true},   {".GIT", true},        {".Git", true},   {".gIt", true}, {"git", false}, {".git~", false},
        {".gitx", false}, {".gitignore", false}, {"x.git", false}, {"", false},    {".gi", false}, {"..git", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_git_name(c.name), c.git) << c.name;
}

// The text after the last dot of the last component counts, so "a.b.Kicad_Sch" gives "kicad_sch"
// and the dot in "dir.d/file" is ignored. A trailing slash does not hide the component before it.
// In "..kicad_pcb" the last dot is not the first character, so unlike ".kicad_pcb" it does have an
// extension.
TEST(FileKind, LowercaseExtensionOfTheLastComponent) {
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {
        {"board.kicad_pcb", "kicad_pcb"},
        {"sub/Board.KICAD_PCB", "kicad_pcb"},
        {"a.b.Kicad_Sch", "kicad_sch"},
        {"dir.d/file", ""},
        {".kicad_pcb", ""},  // a hidden stem, not an extension
        {"..kicad_pcb", "kicad_pcb"},
        {"name.", ""},
        {"board.kicad_pcb/", "kicad_pcb"},
        {"sub/..", ""},
        {"", ""},
        {"/", ""},
        {"top.GBR", "gbr"},
    };
    for (const auto& c : cases) EXPECT_EQ(lowercase_extension(c.path), c.extension) << c.path;
}

// An extension alone is not always enough. JSON and PNG files pass only under certain names, so
// "drc.json" is accepted and "other.json" is not. After ".g" a number from 0 to 255 is needed:
// "g255" passes, "g256" is one too many, "g" has no digits, and a plus sign as in "g+7" is
// allowed. A leading dot, a leading tilde or "~LOCK" in the file name refuses even a board
// extension.
TEST(FileKind, ProjectFileRule) {
    struct Case {
        const char* path;
        bool accepted;
    } cases[] = {
        {"board.kicad_pcb", true},
        {"sub/Board.KICAD_PCB", true},
        {"main.kicad_sch", true},
        {"board.dsn", true},
        {"model.STEP", true},
        {"fab/board-F_Cu.gtl", true},
        {"board.g0", true},
        {"board.g255", true},
        {"board.g+7", true},
        {"board.g256", false},
        {"board.g", false},
        {"board.gx1", false},
        {"bom.csv", true},
        {"drc.json", true},
        {"ERC.JSON", true},
        {"pin-map.json", true},
        {"other.json", false},
        {"assembly.png", true},
        {"photo.png", false},
        {"notes.txt", false},
        {".board.kicad_pcb", false},
        {"~board.kicad_pcb", false},
        {"board~LOCK.kicad_pcb", false},
        {"~lock/board.kicad_pcb", true},  // only the file name counts
        {"board", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ee_file_kind(c.path), c.accepted) << c.path;
}

// One folder holds a good report and one example of each refusal: truncated JSON, a directory with
// a report's name, a symbolic link and a missing file. The JSON reader answers all of these with
// an empty result, while read_file_limited also tells the reason in its message.
TEST(ReadFile, ReadsRegularFilesAndRefusesOthers) {
    TempDir dir;
    test::write_file(dir / "drc.json", R"({"violations":[1]})");
    test::write_file(dir / "broken.json", R"({"violations":)");
    std::filesystem::create_directory(dir / "folder.json");
    std::filesystem::create_symlink(dir / "drc.json", dir / "link.json");

    auto value = read_json_file_in(dir.path(), "drc.json");
    ASSERT_TRUE(value);
    // dump() writes compact JSON, so comparing the text checks the whole parsed value at once.
    EXPECT_EQ(value->dump(), R"({"violations":[1]})");
    EXPECT_FALSE(read_json_file_in(dir.path(), "missing.json"));
    EXPECT_FALSE(read_json_file_in(dir.path(), "broken.json"));
    EXPECT_FALSE(read_json_file_in(dir.path(), "folder.json"));
    // A report replaced by a link could point anywhere on the disk; it is not read.
    EXPECT_FALSE(read_json_file_in(dir.path(), "link.json"));
    // The link's target is a readable regular file, so this error can only come from refusing the
    // link itself. The numbers 40 and 2 in the two messages are the Linux error numbers.
    EXPECT_EQ(read_file_limited(dir / "link.json").message(), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(read_file_limited(dir / "missing.json").message(), "No such file or directory (os error 2)");
}

TEST(ReadFile, RefusesFilesOverTheLimit) {
    TempDir dir;
    // The limit is inclusive: a file of exactly kReadLimit bytes is read in full, and one byte
    // more is refused. Moving the boundary by one in either direction breaks one of the two rows.
    for (auto [size, ok] : {std::pair{kReadLimit, true}, std::pair{kReadLimit + 1, false}}) {
        std::string path = dir / ("sparse-" + std::to_string(size));
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate extends the empty file to the wanted size without writing data, so the test
        // needs hardly any disk space where the file system supports sparse files. The reader
        // still sees the full length, filled with zero bytes.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
        auto bytes = read_file_limited(path);
        EXPECT_EQ(bytes.ok(), ok) << size;
        if (ok)
            EXPECT_EQ(bytes->size(), size);
        else
            EXPECT_EQ(bytes.message(), "Preview supports files up to 64 MiB.");
    }
}

// A single malformed sheet makes the whole total unknown and resets the count to 0. With one
// violation in the first sheet and no "violations" in the second, the result is 0 and unknown, not
// a partial 1. An empty list of sheets is different: that is a known zero.
TEST(ErcCount, SumsSheetsAndMarksUnknownShapes) {
    struct Case {
        const char* sheets;
        std::uint64_t count;
        bool unknown;
    } cases[] = {
        {R"([])", 0, false},
        {R"([{"violations":[]}])", 0, false},
        {R"([{"violations":[1,2]},{"violations":[3]},{"violations":[]}])", 3, false},
        {R"([{"violations":[1]},{"path":"/"}])", 0, true},
        {R"([{"violations":[1]},{"violations":{}}])", 0, true},
        {R"([{"violations":[1]},[]])", 0, true},
        {R"([{"violations":null}])", 0, true},
    };
    for (const auto& c : cases) {
        // get<array_t> throws for anything but an array, so each case text has to be an array at
        // the top level.
        auto sheets = nlohmann::json::parse(c.sheets).get<nlohmann::json::array_t>();
        auto counted = count_erc_violations(sheets);
        EXPECT_EQ(counted.unknown, c.unknown) << c.sheets;
        EXPECT_EQ(counted.count, c.count) << c.sheets;
    }
}

// Zero and null mean different things here. "empty-sheets" has a readable ERC report with nothing
// in it and gives 0, while "absent" has no usable report and gives null. Each count also stands
// alone: in "missing-violations" openAfter is 2 although mismatches, from the same report, is
// null.
TEST(PcbSummary, CountsTheThreeReportsOfTheExportFolder) {
    struct Case {
        const char* folder;
        const char* counts;  // the summary between "directory" and "ok", after "files"
    } cases[] = {
        {"complete",
         R"("drcIssues":2,"ercIssues":3,"files":["x/a.gbr"],"mismatches":1,"ok":true,"openAfter":0,"openBefore":3)"},
        // no drc.json: its three counts are null, the others still there
        {"no-drc",
         R"("drcIssues":null,"ercIssues":0,"files":["x/a.gbr"],"mismatches":null,"ok":true,"openAfter":null,"openBefore":1)"},
        // invalid JSON, a top-level array, a sheet that is no object
        {"odd",
         R"("drcIssues":null,"ercIssues":null,"files":["x/a.gbr"],"mismatches":null,"ok":true,"openAfter":null,"openBefore":null)"},
        // members that are no arrays, a sheet without violations
        {"missing-violations",
         R"("drcIssues":0,"ercIssues":null,"files":["x/a.gbr"],"mismatches":null,"ok":true,"openAfter":2,"openBefore":null)"},
        {"empty-sheets",
         R"("drcIssues":1,"ercIssues":0,"files":["x/a.gbr"],"mismatches":null,"ok":true,"openAfter":null,"openBefore":null)"},
        {"absent",
         R"("drcIssues":null,"ercIssues":null,"files":["x/a.gbr"],"mismatches":null,"ok":true,"openAfter":null,"openBefore":null)"},
    };
    for (const auto& c : cases) {
        // Only the counts come from the disk. The directory, the file list and ok are carried over
        // from this report, which is why the "absent" case still shows ok as true and lists
        // x/a.gbr.
        JobReport report{c.folder, "log", true, {"x/a.gbr"}};
        auto json = pcb_build_summary_json(summarize_pcb_build(report, kFixtures));
        // The comparison is on the exact text, so the order of the keys and the lack of spaces are
        // part of what is checked.
        EXPECT_EQ(json, std::string(R"({"directory":")") + c.folder + R"(",)" + c.counts + "}") << c.folder;
    }
}

TEST(PcbSummary, AbsoluteFolderIsUsedUnchangedAndTextsAreEscaped) {
    JobReport report{kFixtures + "/complete", "", false, {"brindlex-exports/b \"q\"/\xC3\xA9.gbr", "z.drl"}};
    auto json = pcb_build_summary_json(summarize_pcb_build(report, "/nonexistent/project"));
    EXPECT_EQ(json, R"({"directory":")" + kFixtures +
                        R"(/complete","drcIssues":2,"ercIssues":3,"files":["brindlex-exports/b \"q\"/é.gbr","z.drl"],)"
                        R"("mismatches":1,"ok":false,"openAfter":0,"openBefore":3})");
}

// "--beacon" is matched exactly and stands for a fixed source with its own task. For a path, the
// leading "./" is removed and the case of the rest is kept. A "." component further inside is
// refused, but a doubled slash is accepted.
TEST(BoardChoice, BeaconAndStrippedRelativeBoards) {
    auto beacon = choose_board("--beacon");
    ASSERT_TRUE(beacon);
    EXPECT_EQ(beacon->source, "Beacon.kicad_pcb");
    EXPECT_EQ(beacon->task, Task::Beacon);

    auto board = choose_board("./hw/Main.KICAD_PCB");
    ASSERT_TRUE(board);
    EXPECT_EQ(board->source, "hw/Main.KICAD_PCB");
    EXPECT_EQ(board->task, Task::Build);

    EXPECT_FALSE(choose_board("--BEACON"));
    EXPECT_FALSE(choose_board("hw/./Main.kicad_pcb"));
    EXPECT_TRUE(choose_board("hw//Main.kicad_pcb"));
}

// A stand-in descriptor pair whose contents the test reads back.
class CapturedStreams {
  public:
    // dir_ is declared before the descriptors and is therefore ready when the constructor body
    // opens the two files in it.
    CapturedStreams() {
        out_ = ::open((dir_ / "out").c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0600);
        err_ = ::open((dir_ / "err").c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0600);
    }
    // The body runs before the members are destroyed, so both descriptors are closed while dir_
    // still exists.
    ~CapturedStreams() {
        ::close(out_);
        ::close(err_);
    }
    // The descriptors stay owned by this object, so it has to outlive the mode that writes to
    // them.
    CliStreams streams() const { return {out_, err_}; }
    // The file is read by its path and not through out_, so the write position of the descriptor
    // does not matter.
    std::string out() const { return test::read_file(dir_ / "out"); }
    std::string err() const { return test::read_file(dir_ / "err"); }

  private:
    TempDir dir_;
    int out_ = -1;
    int err_ = -1;
};

// The defaults describe a run in which everything succeeds, and a test changes just the field it
// is about. The lambdas from services() capture this object by pointer and read the fields when
// called, so the fake must stay alive during the run and can be inspected afterwards.
struct PcbBuildFake {
    int handler_installs = 0;
    std::optional<Paths> tools = Paths{"/k/kicad-cli", "/r/autoroute.py", ""};
    Result<std::string> folder = kFixtures;
    // The directory names a stored folder below kFixtures, so the summary has real reports to
    // count. The log is not empty, which lets a test notice when it is printed.
    Result<JobReport> report = JobReport{"complete", "$ kicad-cli\nExit 0\n", true, {"complete/drc.json"}};
    std::vector<Job> jobs;

    PcbBuildServices services() {
        PcbBuildServices s;
        s.install_stop_handlers = [this]() -> Result<void> {
            ++handler_installs;
            return {};
        };
        s.find_tools = [this] { return tools; };
        s.tools_missing_text = [] { return std::string("Install the tools first."); };
        s.current_folder = [this] { return folder; };
        // The job is recorded before the result is returned, so jobs shows that the run got this
        // far even when report holds a failure.
        s.run_job = [this](const Job& job) {
            jobs.push_back(job);
            return report;
        };
        return s;
    }
};

// The counts are those of the stored "complete" folder; directory, files and ok come from the
// fake's default report. The mode ends the summary with one newline.
const std::string kCompleteSummary =
    R"({"directory":"complete","drcIssues":2,"ercIssues":3,"files":["complete/drc.json"],"mismatches":1,"ok":true,"openAfter":0,"openBefore":3})"
    "\n";

TEST(PcbBuildMode, SuccessfulJobPrintsOnlyTheSummary) {
    PcbBuildFake fake;
    CapturedStreams io;
    // The operand has a leading "./", so the source checked below also proves that the job gets
    // the stripped path.
    EXPECT_EQ(run_pcb_build_mode({"./hw/board.kicad_pcb"}, fake.services(), io.streams()), 0);
    EXPECT_EQ(io.out(), kCompleteSummary);
    // The fake's log has text in it, so an empty error stream shows that the log of a successful
    // job is held back.
    EXPECT_EQ(io.err(), "");
    EXPECT_EQ(fake.handler_installs, 1);
    ASSERT_EQ(fake.jobs.size(), 1u);
    const Job& job = fake.jobs.front();
    EXPECT_EQ(job.id, "cli");
    EXPECT_EQ(job.root, kFixtures);
    EXPECT_EQ(job.source, "hw/board.kicad_pcb");
    EXPECT_EQ(job.task, Task::Build);
    // What find_tools returned goes into the job unchanged, including the empty third path.
    EXPECT_EQ(job.config, (Paths{"/k/kicad-cli", "/r/autoroute.py", ""}));
}

TEST(PcbBuildMode, FailedReportPrintsTheLogThenTheSummary) {
    PcbBuildFake fake;
    // This log does not end in a newline, unlike the default one. The expected error text has one
    // after "Stopped", so the mode has to add it.
    fake.report = JobReport{"no-drc", "$ kicad-cli sch erc\nExit 0\n$ kicad-cli pcb drc\nStopped", false, {}};
    CapturedStreams io;
    EXPECT_EQ(run_pcb_build_mode({"--beacon"}, fake.services(), io.streams()), 1);
    EXPECT_EQ(io.err(), "$ kicad-cli sch erc\nExit 0\n$ kicad-cli pcb drc\nStopped\n");
    // A failed job still gets its summary on standard output; the failure shows in "ok":false and
    // in the exit status 1.
    EXPECT_EQ(
        io.out(),
        R"({"directory":"no-drc","drcIssues":null,"ercIssues":0,"files":[],"mismatches":null,"ok":false,"openAfter":null,"openBefore":1})"
        "\n");
    ASSERT_EQ(fake.jobs.size(), 1u);
    EXPECT_EQ(fake.jobs.front().source, "Beacon.kicad_pcb");
    EXPECT_EQ(fake.jobs.front().task, Task::Beacon);
}

// The handler counts fix the order of the steps. A missing operand and "--help" are answered
// before the signal handlers go in, hence 0. A refused board counts 1, so the handlers are
// installed before the board is checked. The status also separates a missing operand, 2, from a
// refused one, 1.
TEST(PcbBuildMode, EachRefusalEndsWithItsTextAndNoJob) {
    struct Case {
        const char* name;
        // Spoils one field of a fresh fake, so each row fails for a single reason.
        std::function<void(PcbBuildFake&)> setup;
        std::vector<std::string> operands;
        std::string err;
        int status;
        int handler_installs;
    } cases[] = {
        {"usage", [](PcbBuildFake&) {}, {}, std::string(kPcbBuildUsage) + "\n", 2, 0},
        {"help", [](PcbBuildFake&) {}, {"--help"}, "", 0, 0},
        {"refused board", [](PcbBuildFake&) {}, {"../b.kicad_pcb"}, std::string(kPcbBuildUsage) + "\n", 1, 1},
        {"tools missing",
         [](PcbBuildFake& f) { f.tools.reset(); },
         {"b.kicad_pcb"},
         "Install the tools first.\n",
         1,
         1},
        {"folder gone",
         [](PcbBuildFake& f) { f.folder = fail("No such file or directory (os error 2)"); },
         {"b.kicad_pcb"},
         "No such file or directory (os error 2)\n",
         1,
         1},
        {"folder not UTF-8",
         [](PcbBuildFake& f) { f.folder = std::string("/tmp/\xFF"); },
         {"b.kicad_pcb"},
         "Invalid project folder.\n",
         1,
         1},
        {"job failed",
         [](PcbBuildFake& f) { f.report = fail("Missing design file: b.kicad_pcb"); },
         {"b.kicad_pcb"},
         "Missing design file: b.kicad_pcb\n",
         1,
         1},
    };
    for (const auto& c : cases) {
        PcbBuildFake fake;
        c.setup(fake);
        CapturedStreams io;
        EXPECT_EQ(run_pcb_build_mode(c.operands, fake.services(), io.streams()), c.status) << c.name;
        EXPECT_EQ(io.err(), c.err) << c.name;
        // Help is the only case that writes to standard output. The refusals leave it empty, so a
        // program reading the summary from there gets no stray text.
        EXPECT_EQ(io.out(), std::string(c.name) == "help" ? std::string(kPcbBuildUsage) + "\n" : "") << c.name;
        EXPECT_EQ(fake.handler_installs, c.handler_installs) << c.name;
        // Only the "job failed" row gets as far as run_job; the others have to stop before any
        // work starts.
        bool job_ran = !fake.jobs.empty();
        EXPECT_EQ(job_ran, std::string(c.name) == "job failed") << c.name;
    }
}

TEST(PcbBuildMode, FailedSummaryWriteIsReportedAndFails) {
    PcbBuildFake fake;
    CapturedStreams io;
    // On Linux each write to /dev/full fails with "no space left", error 28. The job itself
    // succeeds, so the status 1 comes from the summary that could not be written.
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // Only the output descriptor is replaced; errors still go to the captured file, where the
    // message is checked.
    int status = run_pcb_build_mode({"b.kicad_pcb"}, fake.services(), {full, io.streams().err});
    ::close(full);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(io.err(), "No space left on device (os error 28)\n");
}

// Records the arguments of one installer call. The cancel flag is kept as an address because the
// test asks which flag was passed, not what its value was.
struct SetupCall {
    Paths paths;
    std::optional<Tool> only;
    bool allow_brew;
    const std::atomic<bool>* cancel;
};

// "missing" reaches the installer as no single tool, and the other words as exactly one. The
// summary lists what the installer returned, not what was asked for: the freerouting row asks for
// one tool, gets none back and prints an empty list.
TEST(EeSetupMode, SelectionReachesTheInstallerAndTheSummaryLists) {
    struct Case {
        const char* operand;
        std::optional<Tool> only;
        std::vector<Tool> installed;
        const char* out;
    } cases[] = {
        {"missing", std::nullopt, {Tool::Kicad, Tool::Freerouting}, R"({"installed":["kicad","freerouting"]})"},
        {"missing", std::nullopt, {}, R"({"installed":[]})"},
        {"kicad", Tool::Kicad, {Tool::Kicad}, R"({"installed":["kicad"]})"},
        {"router", Tool::Router, {Tool::Router}, R"({"installed":["router"]})"},
        {"freerouting", Tool::Freerouting, {}, R"({"installed":[]})"},
    };
    for (const auto& c : cases) {
        std::vector<SetupCall> calls;
        EeSetupServices services;
        services.install_stop_handlers = []() -> Result<void> { return {}; };
        services.install = [&](const Paths& paths, std::optional<Tool> only, bool brew, const std::atomic<bool>& cancel,
                               const InstallProgressSink&) -> Result<std::vector<Tool>> {
            calls.push_back({paths, only, brew, &cancel});
            return c.installed;
        };
        CapturedStreams io;
        EXPECT_EQ(run_ee_setup_mode({c.operand}, services, io.streams()), 0) << c.operand;
        EXPECT_EQ(io.out(), std::string(c.out) + "\n") << c.operand;
        EXPECT_EQ(io.err(), "") << c.operand;
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].paths, Paths{});
        EXPECT_EQ(calls[0].only, c.only) << c.operand;
        EXPECT_FALSE(calls[0].allow_brew);
        // Comparing addresses proves that the installer watches the shared stop flag itself. A
        // copy would hold the same value now but would miss a later change.
        EXPECT_EQ(calls[0].cancel, &cli_stop_flag());
    }
}

TEST(EeSetupMode, UnknownSelectionAndFailedInstallation) {
    int installs = 0;
    int handler_installs = 0;
    EeSetupServices services;
    services.install_stop_handlers = [&]() -> Result<void> {
        ++handler_installs;
        return {};
    };
    services.install = [&](const Paths&, std::optional<Tool>, bool, const std::atomic<bool>&,
                           const InstallProgressSink&) -> Result<std::vector<Tool>> {
        ++installs;
        // The failure text has two lines and is expected below as it stands, with one newline
        // added at the end.
        return fail("KiCad \xC2\xB7 Checksum mismatch\nFreerouting \xC2\xB7 Setup stopped.");
    };
    // The words are matched exactly, so "Kicad" with a capital is refused, and so is an empty
    // operand.
    for (const char* word : {"Kicad", "all", "", "--beacon"}) {
        CapturedStreams io;
        EXPECT_EQ(run_ee_setup_mode({word}, services, io.streams()), 1) << word;
        EXPECT_EQ(io.err(), "Select missing, kicad, router or freerouting.\n") << word;
        EXPECT_EQ(io.out(), "");
    }
    EXPECT_EQ(installs, 0);
    EXPECT_EQ(handler_installs, 4);  // the handlers go in before the selection is read

    CapturedStreams io;
    EXPECT_EQ(run_ee_setup_mode({"kicad"}, services, io.streams()), 1);
    EXPECT_EQ(io.err(), "KiCad \xC2\xB7 Checksum mismatch\nFreerouting \xC2\xB7 Setup stopped.\n");
    EXPECT_EQ(io.out(), "");
}

TEST(EeSetupMode, ProgressPrinterSkipsDownloadTicks) {
    // The printer writes to the real standard error; point it at a file for the test.
    TempDir dir;
    int saved = ::dup(STDERR_FILENO);
    int file = ::open((dir / "err").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    // This check stands before the redirection, so if the file cannot be opened the test ends with
    // standard error still in place.
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    install_progress_printer({"Checking download", 0, 0, Tool::Kicad});
    // This is the only event with nonzero numbers, and the only one that must leave no line in the
    // expected text.
    install_progress_printer({"Downloading", 1024, 4096, Tool::Kicad});
    install_progress_printer({"Installed", 0, 0, Tool::Router});
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    // Standard error is restored before this check, so a failure message reaches the real stream
    // and not the file. The printed names are display names: Tool::Router appears as "KiCad
    // Routing Tools", not as the operand "router".
    EXPECT_EQ(test::read_file(dir / "err"),
              "KiCad \xC2\xB7 Checking download\nKiCad Routing Tools \xC2\xB7 Installed\n");
}

// Only the first argument is looked at, and it has to be equal to a flag byte for byte. A trailing
// "=", a leading space or a flag in second place finds no mode, while arguments after a matching
// flag do not disturb it.
TEST(ElectricalModes, RecognisedOnlyByTheExactFirstArgument) {
    struct Case {
        std::vector<std::string> arguments;
        const char* flag;  // null: no electrical mode
    } cases[] = {
        {{"--brindlex-pcb-build"}, "--brindlex-pcb-build"},
        {{"--brindlex-pcb-build", "--beacon"}, "--brindlex-pcb-build"},
        {{"--brindlex-ee-setup", "kicad"}, "--brindlex-ee-setup"},
        {{}, nullptr},
        {{"--BRINDLEX-PCB-BUILD"}, nullptr},
        {{"--brindlex-pcb-build="}, nullptr},
        {{" --brindlex-ee-setup"}, nullptr},
        {{"\xFF--brindlex-ee-setup"}, nullptr},
        {{"--brindlex-browser-mcp", "/tmp/s"}, nullptr},
        {{"kicad", "--brindlex-ee-setup"}, nullptr},
    };
    for (const auto& c : cases) {
        const auto* mode = find_electrical_mode(c.arguments);
        std::string shown = testing::PrintToString(c.arguments);
        if (!c.flag) {
            EXPECT_EQ(mode, nullptr) << shown;
            continue;
        }
        // The assertion ends the test on null, before the next line reads through the pointer.
        ASSERT_NE(mode, nullptr) << shown;
        EXPECT_EQ(mode->flag, c.flag) << shown;
    }
}

TEST(StopFlag, SignalsSetTheFlagInsteadOfEndingTheProcess) {
    // In this style the child process starts the test program anew instead of only forking, so the
    // flag begins in its initial state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The signals are raised in a child process, so the test program keeps its own handlers. The
    // exit code tells what failed: 3 for a flag set too early, 4 for the installation, and 10 plus
    // the signal number for a signal that did not set the flag, such as 12 for SIGINT. A signal
    // that still ended the process would not count as an exit with code 0.
    EXPECT_EXIT(
        {
            if (cli_stop_flag().load()) std::_Exit(3);
            if (!install_cli_signal_handlers()) std::_Exit(4);
            for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
                // Without this reset the flag left by the previous signal would let the next one
                // pass unnoticed.
                cli_stop_flag().store(false);
                ::raise(signal_number);
                // raise() returns only after the handler has run, so the flag can be read at once
                // without waiting.
                if (!cli_stop_flag().load(std::memory_order_acquire)) std::_Exit(10 + signal_number);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brindlex::ee
