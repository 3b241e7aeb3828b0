// The board-build mode as a user runs it: build/brindlex --brindlex-pcb-build in a project
// folder, seeing only the known places. In a mount namespace of its own (unshare -m) the KiCad 10
// wrapper lies over /usr/bin/kicad-cli and the test root's /usr/share/kicad over the system's,
// so discovery finds KiCad 10 and its libraries there; the managed KiCad Routing Tools tree runs
// a test-only router on KiCad 10's Python. Standard output, standard error and the exit status
// are checked: a Beacon designed and built, failed checks, a stop while routing, a build that
// stopped before its schematic check, and Debian's own KiCad 9.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "ee/build/beacon_files.h"
#include "support/ee_routing.h"

namespace brindlex::ee {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::RoutingProject;

// A child with its standard output and standard error on pipes of their own (or both on one),
// read as they come.
class Build {
  public:
    Build(const std::vector<std::string>& argv, const std::string& cwd, bool one_stream = false) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(one_stream ? out[1] : err[1], 2);
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Build() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    pid_t pid() const { return pid_; }

    // Reads until the child has closed both streams and ended; its exit status (-1: a signal).
    int finish(std::chrono::seconds at_most = 110s) {
        auto until = std::chrono::steady_clock::now() + at_most;
        while ((out_open_ || err_open_) && std::chrono::steady_clock::now() < until) pump(200ms);
        int status = 0;
        while (!status_ && std::chrono::steady_clock::now() < until) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else
                std::this_thread::sleep_for(10ms);
        }
        if (!status_) return -2;
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }
    // Reads for up to the given time; true once the file exists.
    bool wait_for_file(const std::string& path, std::chrono::seconds at_most) {
        auto until = std::chrono::steady_clock::now() + at_most;
        while (std::chrono::steady_clock::now() < until) {
            if (fs::exists(path)) return true;
            pump(50ms);
        }
        return false;
    }

    std::string out, err;

  private:
    void pump(std::chrono::milliseconds wait) {
        pollfd fds[2] = {{out_open_ ? out_ : -1, POLLIN, 0}, {err_open_ ? err_ : -1, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
            else
                (i == 0 ? out_open_ : err_open_) = false;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool out_open_ = true, err_open_ = true;
    std::optional<int> status_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct KnownPlaces : ::testing::Test {
    RoutingProject project;
    std::string share;

    void SetUp() override {
        auto root = test::run_process({"/bin/sh", test::kKicad10Script, "root"});
        ASSERT_EQ(root.status, 0) << root.err;
        share = root.out.substr(0, root.out.find('\n')) + "/usr/share/kicad";
        ASSERT_FALSE(project.kicad10().empty());
    }

    // brindlex with the operand, in the project folder, inside the namespace.
    std::vector<std::string> command(const std::string& operand) const {
        return {"/usr/bin/unshare",
                "-m",
                "/bin/sh",
                "-c",
                "mount --make-rprivate / && mount --bind \"$1\" /usr/bin/kicad-cli && mount --bind \"$2\" "
                "/usr/share/kicad && shift 2 && exec \"$@\"",
                "sh",
                project.kicad10(),
                share,
                BRINDLEX_BINARY,
                "--brindlex-pcb-build",
                operand};
    }

    nlohmann::json summary(const std::string& out) const {
        EXPECT_EQ(lines_of(out).size(), 1u) << out;
        return nlohmann::json::parse(out, nullptr, false);
    }
};

TEST_F(KnownPlaces, TheBeaconIsDesignedFromTheInstalledLibrariesAndBuilt) {
    ASSERT_TRUE(project.install_router("route_beacon.py"));
    Build build(command("--beacon"), project.root);
    int status = build.finish();
    EXPECT_EQ(status, 0) << build.err;

    auto result = summary(build.out);
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["openAfter"], 0);
    EXPECT_EQ(result["mismatches"], 0);
    EXPECT_EQ(result["drcIssues"], 0);
    EXPECT_EQ(result["ercIssues"], 0);
    EXPECT_GT(result["openBefore"].get<int>(), 0);
    std::string directory = result["directory"];
    EXPECT_TRUE(directory.starts_with("brindlex-exports/beacon-")) << directory;
    EXPECT_NE(std::find(result["files"].begin(), result["files"].end(), directory + "/gerbers.zip"),
              result["files"].end());
    // Keys in byte order, compact.
    EXPECT_TRUE(
        build.out.starts_with("{\"directory\":\"" + directory + "\",\"drcIssues\":0,\"ercIssues\":0,\"files\":["))
        << build.out;

    // One progress line per step: the generator first, then the fifteen steps of the build.
    auto progress = lines_of(build.err);
    ASSERT_EQ(progress.size(), 16u) << build.err;
    EXPECT_EQ(progress[0],
              "[1/16] " + project.python + " -I -S - input --libraries /usr/share/kicad < design_beacon.py");
    EXPECT_TRUE(progress[1].starts_with("[2/16] /usr/bin/kicad-cli sch erc --format json --output ")) << progress[1];
    EXPECT_TRUE(progress[6].starts_with("[7/16] " + project.python + " -I " + project.router + " ")) << progress[6];
    EXPECT_TRUE(progress[15].starts_with("[16/16] /usr/bin/zip ")) << progress[15];

    // The generator made input from the libraries, pin map included.
    std::string folder = project.root + "/" + directory;
    EXPECT_TRUE(fs::exists(folder + "/input/pin-map.json"));
    EXPECT_EQ(read_file(folder + "/input/Beacon.kicad_pcb").substr(0, 60),
              test::stored_beacon("Beacon.kicad_pcb").substr(0, 60));
    EXPECT_NE(read_file(folder + "/Beacon.kicad_pcb").find("(segment"), std::string::npos);
}

TEST_F(KnownPlaces, FailedChecksPrintTheLogAndThenTheSummary) {
    // The router leaves every connection open: the DRC after routing stops the build.
    ASSERT_TRUE(project.install_router("route_unchanged.py"));
    Build build(command("--beacon"), project.root, /*one_stream=*/true);
    EXPECT_EQ(build.finish(), 1) << build.out;
    auto lines = lines_of(build.out);
    ASSERT_GE(lines.size(), 10u) << build.out;
    // Progress up to the DRC after routing, then the log, then the summary as the last line.
    EXPECT_TRUE(lines[7].starts_with("[8/16] /usr/bin/kicad-cli pcb drc")) << build.out;
    std::string generator =
        "$ " + project.python +
        " -I -S - input --libraries /usr/share/kicad < design_beacon.py\n"
        "Designed Beacon in input with 10 footprints. Ready for routing.\n$ /usr/bin/kicad-cli sch erc ";
    auto log_at = build.out.find(generator);
    ASSERT_NE(log_at, std::string::npos) << build.out;
    EXPECT_GT(log_at, build.out.find("[8/16] "));
    auto stopped = build.out.find(" open connections remain. Fabrication export stopped.\n{\"directory\":");
    EXPECT_NE(stopped, std::string::npos) << build.out;
    auto result = nlohmann::json::parse(lines.back());
    EXPECT_EQ(result["ok"], false);
    EXPECT_GT(result["openAfter"].get<int>(), 0);
    EXPECT_EQ(result["openAfter"], result["openBefore"]);
    EXPECT_EQ(build.out.find("Exit 0\n$ /usr/bin/kicad-cli pcb render"),
              std::string::npos);  // nothing after the DRC ran
}

TEST_F(KnownPlaces, AStopWhileRoutingEndsTheRoutersWholeGroup) {
    ASSERT_TRUE(project.install_router("route_sleep.py"));
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number == SIGINT ? "SIGINT" : "SIGTERM");
        std::string pids = project.dir / ("pids-" + std::to_string(signal_number));
        test::ScopedEnv pid_file("BRINDLEX_TEST_PIDS", pids);
        Build build(command("--beacon"), project.root);
        ASSERT_TRUE(build.wait_for_file(pids, 90s)) << build.err;
        ASSERT_EQ(::kill(build.pid(), signal_number), 0);
        EXPECT_EQ(build.finish(30s), 1) << build.err;
        test::expect_tool_processes_gone(pids, "the router");

        auto result = summary(build.out);
        EXPECT_EQ(result["ok"], false);
        EXPECT_EQ(result["openAfter"], nullptr);  // the DRC after routing never ran
        EXPECT_GT(result["openBefore"].get<int>(), 0);
        // The progress lines, then the log ending with the routing step and the runner's stop.
        EXPECT_TRUE(build.err.ends_with("--keep-placement --board-rules --no-bus-step\nStopped\n")) << build.err;
        EXPECT_NE(build.err.find("[7/16] "), std::string::npos);
        EXPECT_EQ(build.err.find("[8/16] "), std::string::npos);
    }
}

// A generator that fails ends the job before its plan: its own error is the failure text, and
// no summary is printed.
TEST_F(KnownPlaces, AFailedGeneratorEndsTheBuildWithItsMessage) {
    ASSERT_TRUE(project.install_router("route_beacon.py"));
    // The managed Python runs the design script against a folder without libraries.
    test::write_script(project.python, "if [ \"$2\" = -S ]; then exec '" + project.python10() +
                                           "' -I -S - input --libraries /nonexistent; fi\nexec '" + project.python10() +
                                           "' \"$@\"\n");
    Build build(command("--beacon"), project.root);
    EXPECT_EQ(build.finish(), 1) << build.err;
    EXPECT_EQ(build.out, "");
    auto lines = lines_of(build.err);
    ASSERT_EQ(lines.size(), 3u) << build.err;
    EXPECT_TRUE(lines[0].starts_with("[1/16] " + project.python + " -I -S - input")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("usage: design_beacon.py ")) << lines[1];
    EXPECT_EQ(lines[2],
              "design_beacon.py: error: /nonexistent has no symbols folder. Pass the KiCad 10 shared folder "
              "with --libraries.");
    // The export folder stays, with nothing the generator would have made.
    auto exports = test::names_in(project.root + "/brindlex-exports");
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(test::names_in(project.root + "/brindlex-exports/" + exports[0]), std::vector<std::string>{});
}

// A schematic KiCad cannot load ends the build at its first step: no erc.json, and every count
// of the summary is null.
TEST_F(KnownPlaces, ABuildThatStoppedBeforeItsSchematicCheckHasNoCounts) {
    ASSERT_TRUE(project.install_router("route_beacon.py"));
    std::string demo = project.copy_demo("ecc83");
    test::write_file(demo + "/ecc83-pp.kicad_sch", "(kicad_sch (version 20250114) (generator \"eeschema\")\n");
    Build build(command("./ecc83/ecc83-pp.KICAD_PCB"), project.root);
    // An upper-case extension and a leading "./" are accepted; the design is the path without it.
    EXPECT_EQ(build.finish(), 1) << build.err;
    EXPECT_EQ(build.out, "");
    // The file system is case-sensitive: the board as typed does not exist.
    EXPECT_EQ(build.err, "Missing design file: ecc83/ecc83-pp.KICAD_PCB\n");

    Build real(command("./ecc83/ecc83-pp.kicad_pcb"), project.root);
    EXPECT_EQ(real.finish(), 1) << real.err;
    auto result = summary(real.out);
    EXPECT_EQ(real.out.substr(real.out.find(",\"drcIssues\"")),
              ",\"drcIssues\":null,\"ercIssues\":null,\"files\":" + result["files"].dump() +
                  ",\"mismatches\":null,\"ok\":false,\"openAfter\":null,\"openBefore\":null}\n");
    EXPECT_FALSE(fs::exists(project.root + "/" + result["directory"].get<std::string>() + "/erc.json"));
    EXPECT_TRUE(real.err.starts_with("[1/15] /usr/bin/kicad-cli sch erc ")) << real.err;
    EXPECT_TRUE(real.err.ends_with("\nExit 3\n")) << real.err;
}

// Debian's own kicad-cli is 9.0.8: both forms of the build stop with the KiCad 10 text and make
// no folder.
TEST(BoardBuildMode, OnKicadNineTheBeaconAndABoardNeedKicadTen) {
    RoutingProject project;
    test::write_file(project.router, "");
    test::write_script(project.python, "exit 0\n");
    project.copy_demo("ecc83");
    for (const char* operand : {"--beacon", "ecc83/ecc83-pp.kicad_pcb"}) {
        SCOPED_TRACE(operand);
        auto result = test::run_process({BRINDLEX_BINARY, "--brindlex-pcb-build", operand}, project.root,
                                        {{"PATH", "/usr/bin:/bin"}});
        EXPECT_EQ(result.err, "Route & export needs KiCad 10 or later to refill the routed board.\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(fs::exists(project.root + "/brindlex-exports"));
    }
}

}  // namespace
}  // namespace brindlex::ee
