// The command-line twin of the job runner: "[i/n] label" per step on standard error, the
// command-line stop flag, and the board-build mode of the real executable on KiCad 9.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "ee/build/pcb_build_job.h"
#include "ee/cli/stop_flag.h"
#include "support/ee_projects.h"

namespace brindlex::ee {
namespace {

using test::EeProject;

// Standard error goes to a file while the scope lives.
class CapturedStderr {
  public:
    // Keeps a duplicate of the real standard error before pointing descriptor 2 at the file. dup2
    // does not pass on O_CLOEXEC, so child processes write to the file as well.
    explicit CapturedStderr(const std::string& path) : path_(path), saved_(::dup(STDERR_FILENO)) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    // Puts standard error back even when a failed ASSERT leaves the test before text() is called.
    ~CapturedStderr() { restore(); }
    // Ends the capture before reading, so later output goes to the real standard error.
    std::string text() {
        restore();
        return test::read_file(path_);
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        // The -1 makes a second call do nothing: text() restores first, and the destructor calls
        // again.
        saved_ = -1;
    }
    std::string path_;
    int saved_;
};

// project must be declared before kicad, whose path is built from it.
struct BuildJob : ::testing::Test {
    EeProject project;
    std::string kicad = project.dir / "bin/kicad-cli";

    void SetUp() override {
        test::write_file(project.root + "/board.kicad_pcb", "(kicad_pcb)");
        // This kicad-cli reports 9.0.8 and otherwise writes to the value after --output. For "pcb
        // export gerbers" and drill that value is a prefix to which a file name is added; for
        // other commands it is the report file itself.
        test::write_script(
            kicad,
            "[ \"$1\" = version ] && { echo 9.0.8; exit 0; }\n"
            "out=''; prev=''; for a in \"$@\"; do [ \"$prev\" = --output ] && out=$a; prev=$a; done\n"
            "case \"$3\" in gerbers) echo G > \"${out}b-F_Cu.gbr\" ;; drill) echo M > \"${out}b.drl\" ;;\n"
            "  *) echo '{\"violations\":[]}' > \"$out\" ;; esac\n");
    }
    Job job() const { return Job{"cli", project.root, "board.kicad_pcb", Task::Fabrication, Paths{kicad, "", ""}}; }
};

TEST_F(BuildJob, EachStepIsAnnouncedOnStandardError) {
    CapturedStderr err(project.dir / "stderr");
    auto report = run_pcb_build_job(job());
    std::string text = err.text();
    ASSERT_TRUE(report.ok()) << report.message();
    EXPECT_TRUE(report->ok) << report->log;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with("[" + std::to_string(i + 1) + "/4] " + kicad + " pcb ")) << lines[i];
    // "[1/4] " is six characters, so substr(6) leaves the bare command, which the log shows after
    // "$ ".
    EXPECT_NE(report->log.find("$ " + lines[0].substr(6) + "\n"), std::string::npos);
}

// The flag belongs to the whole process, so it is set in a death test's child and cannot stop
// later tests. Exit code 7 needs the refusal, its exact text and no exports folder; otherwise the
// code is 1.
TEST_F(BuildJob, TheCommandLineStopFlagStopsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string exports = project.root + "/brindlex-exports";
    EXPECT_EXIT(
        {
            cli_stop_flag().store(true);
            auto report = run_pcb_build_job(job());
            std::_Exit(!report.ok() && report.message() == "Stopped." && !std::filesystem::exists(exports) ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

// On Debian's KiCad 9 the board build stops at its plan: the routed board could not be refilled.
TEST(BoardBuildMode, OnKicadNineTheBuildNeedsKicadTen) {
    EeProject project;
    std::string data = project.dir / "data";
    std::string root = data + "/dev.brindlex.app/electrical/KiCadRoutingTools-0.24.18";
    // With a router in place, the refusal below concerns KiCad and not a missing router.
    test::write_file(root + "/plugins/py_router/autoroute.py", "");
    test::write_script(root + "/env/bin/python3.15", "exit 0\n");
    test::write_file(project.root + "/board.kicad_pcb", "(kicad_pcb)");
    auto result = test::run_process({BRINDLEX_BINARY, "--brindlex-pcb-build", "board.kicad_pcb"}, project.root,
                                    {{"HOME", project.home}, {"XDG_DATA_HOME", data}, {"PATH", "/usr/bin:/bin"}});
    // The whole text is compared, so no "[i/n]" line came first: no step had begun.
    EXPECT_EQ(result.err, "Route & export needs KiCad 10 or later to refill the routed board.\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(std::filesystem::exists(project.root + "/brindlex-exports"));
}

}  // namespace
}  // namespace brindlex::ee
