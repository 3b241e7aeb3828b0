// The electrical command-line modes as a user meets them: the real executable, its standard
// output, standard error and exit status, byte for byte.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/private_mounts.h"
#include "support/test_support.h"

extern char** environ;

namespace brindlex {
namespace {

// Written out here rather than taken from the program, so a changed byte in either shows.
const std::string kBuildUsage =
    "Brindlex --brindlex-pcb-build <relative.kicad_pcb | --beacon>\n"
    "Run in the project folder with KiCad 10 and managed KiCad Routing Tools installed. Outputs go to a new "
    "brindlex-exports/ folder.";
const std::string kSetupUsage =
    "Brindlex --brindlex-ee-setup <missing | kicad | router | freerouting>\n"
    "Install missing tools for this user account. Existing tools and project files stay untouched. The router "
    "needs Python 3.15.";
// Every test machine has Debian's KiCad (the install script brings it) and no managed router.
const std::string kRouterMissing = "Open Electrical \xE2\x86\x92 Tools to install KiCad Routing Tools first.\n";
const std::string kSelect = "Select missing, kicad, router or freerouting.\n";
// The built-in release list is empty: nothing can be downloaded.
const std::string kNoRelease = "Freerouting \xC2\xB7 Missing tool release.\n";

TEST(CliModes, UsageTextsHaveTheirByteCounts) {
    EXPECT_EQ(kBuildUsage.size(), 190u);
    EXPECT_EQ(kSetupUsage.size(), 193u);
}

struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

void run_cases(const std::vector<Case>& cases) {
    test::TempDir project;
    for (const auto& c : cases) {
        std::vector<std::string> argv{BRINDLEX_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto result = test::run_process(argv, project.path(), {{"HOME", project.path()}, {"PATH", "/usr/bin:/bin"}});
        std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(result.out, c.out) << shown;
        EXPECT_EQ(result.err, c.err) << shown;
        EXPECT_EQ(result.status, c.status) << shown;
    }
}

TEST(CliModes, BoardBuildOperands) {
    const std::string usage_err = kBuildUsage + "\n";
    run_cases({
        // usage mistakes: status 2, nothing on standard output
        {{"--brindlex-pcb-build"}, "", usage_err, 2},
        {{"--brindlex-pcb-build", "a.kicad_pcb", "b.kicad_pcb"}, "", usage_err, 2},
        {{"--brindlex-pcb-build", "--help", "x"}, "", usage_err, 2},
        {{"--brindlex-pcb-build", "--beacon", "--help"}, "", usage_err, 2},
        {{"--brindlex-pcb-build", "\xFF.kicad_pcb"}, "", usage_err, 2},
        {{"--brindlex-pcb-build", "a\xC3.kicad_pcb"}, "", usage_err, 2},
        // help
        {{"--brindlex-pcb-build", "--help"}, kBuildUsage + "\n", "", 0},
        // refused boards: the usage again, but status 1
        {{"--brindlex-pcb-build", "/tmp/board.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "../x.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "hw/../x.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "a/.GIT/b.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", ".git/b.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "././b.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "board.kicad_sch"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "board"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", ""}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "./"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", ".kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", ".board.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "~board.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "board~lock.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "a\x01.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "a\nb.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "a\x7F.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "a\xC2\x85.kicad_pcb"}, "", usage_err, 1},
        {{"--brindlex-pcb-build", "--BEACON"}, "", usage_err, 1},
        // accepted boards: no router on this machine, so the install-first text
        {{"--brindlex-pcb-build", "./board.KICAD_PCB"}, "", kRouterMissing, 1},
        {{"--brindlex-pcb-build", "--beacon"}, "", kRouterMissing, 1},
        {{"--brindlex-pcb-build", "hw/main/board.kicad_pcb"}, "", kRouterMissing, 1},
        {{"--brindlex-pcb-build", ".gitx/board.kicad_pcb"}, "", kRouterMissing, 1},
        {{"--brindlex-pcb-build",
          "a\xC2\xA0"
          "b.kicad_pcb"},
         "",
         kRouterMissing,
         1},
    });
}

// KiCad comes from the system's packages here and is never installed from the window: the
// build says so for whichever of KiCad and the managed router is missing.
TEST(CliModes, BoardBuildNamesWhatToInstallForWhatIsMissing) {
    test::TempDir project;
    const std::string data = project / "data";
    const std::string router =
        data + "/dev.brindlex.app/electrical/KiCadRoutingTools-0.24.18/plugins/py_router/autoroute.py";
    auto run = test::in_private_mounts({{"/usr/local/bin", std::nullopt}, {"/usr/bin/kicad-cli", "/dev/null"}}, [&] {
        auto build = [&] {
            auto result =
                test::run_process({BRINDLEX_BINARY, "--brindlex-pcb-build", "--beacon"}, project.path(),
                                  {{"HOME", project.path()}, {"XDG_DATA_HOME", data}, {"PATH", "/usr/bin:/bin"}});
            return std::to_string(result.status) + " " + result.out + result.err;
        };
        std::string answers = build();
        std::filesystem::create_directories(std::filesystem::path(router).parent_path());
        test::write_file(router, "");
        answers += build();
        test::write_script("/usr/local/bin/kicad-cli", "exit 0\n");
        std::filesystem::remove(router);
        answers += build();
        return answers;
    });
    ASSERT_TRUE(run.ran) << run.failure;
    EXPECT_EQ(run.output,
              "1 Install KiCad with the system's package manager and KiCad Routing Tools from Electrical \xE2\x86\x92 "
              "Tools first.\n"
              "1 Install KiCad with the system's package manager first.\n"
              "1 " +
                  kRouterMissing);
}

TEST(CliModes, InstallerOperands) {
    const std::string usage_err = kSetupUsage + "\n";
    run_cases({
        {{"--brindlex-ee-setup"}, "", usage_err, 2},
        {{"--brindlex-ee-setup", "--help", "kicad"}, "", usage_err, 2},
        {{"--brindlex-ee-setup", "kicad", "router"}, "", usage_err, 2},
        {{"--brindlex-ee-setup", "\xFF"}, "", usage_err, 2},
        {{"--brindlex-ee-setup", "--help"}, kSetupUsage + "\n", "", 0},
        {{"--brindlex-ee-setup", "Kicad"}, "", kSelect, 1},
        {{"--brindlex-ee-setup", "all"}, "", kSelect, 1},
        {{"--brindlex-ee-setup", ""}, "", kSelect, 1},
        // no Freerouting anywhere here, and no release to download it from (the installer's
        // other outcomes are tested in their own loopback network)
        {{"--brindlex-ee-setup", "freerouting"}, "", kNoRelease, 1},
    });
}

// Standard output is a pipe nobody reads any more: the write fails, the process carries on.
TEST(CliModes, ClosedStandardOutputIsAWriteErrorNotASignal) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    ::close(pipe_fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The test runner may itself ignore SIGPIPE; the child starts with the default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::string program = BRINDLEX_BINARY;
    std::vector<std::string> texts{program, "--brindlex-ee-setup", "--help"};
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace brindlex

// Agents start this executable as their browser tool server or preview client: neither needs a
// display or the app's storage, and neither falls through to a window.
namespace brindlex {
TEST(CliModes, BrowserModesRunWithoutADisplayOrStorage) {
    test::TempDir home;
    struct Invocation {
        std::vector<std::string> argv;
        int status;
        std::string err;
    };
    const Invocation invocations[] = {
        // Standard input is empty: the server ends as its agent closes it.
        {{BRINDLEX_BINARY, "--brindlex-browser-mcp", home / "page", "--read-only"}, 0, ""},
        {{BRINDLEX_BINARY, "--brindlex-browser-mcp"}, 0, ""},
        {{BRINDLEX_BINARY, "--brindlex-preview"},
         1,
         "Expected one relative package folder in an active preview session.\n"},
    };
    for (const auto& call : invocations) {
        // No display at all: a window would fail differently (GTK cannot open one).
        auto result = test::run_process(call.argv, home.path(),
                                        {{"HOME", home.path()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        EXPECT_EQ(result.status, call.status) << call.argv[1];
        EXPECT_EQ(result.out, "") << call.argv[1];
        EXPECT_EQ(result.err, call.err) << call.argv[1];
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}
}  // namespace brindlex
