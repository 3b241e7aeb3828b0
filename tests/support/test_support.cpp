/*
 * Supports the tests with temporary folders, files, environment values, child processes and the
 * application's registrations. run_process forks a child tied to the test process, drains both of
 * its pipes together and reaps it last. The process checks read /proc: process_gone judges one
 * pid, process_ends repeats that with pauses, group_gone scans the numeric entries, and
 * expect_tool_processes_gone applies them to pids a fake tool wrote down. The command table and
 * the registries are set up on first use through function-local statics, while the protocol
 * drivers are registered by a global test environment before the first test runs.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/modules.h"
#include "app/registries.h"
#include "lib/command.h"
#include "support/child_ends.h"

extern char** environ;

namespace brindlex::test {

TempDir::TempDir(bool on_home) {
    std::string base;
    if (on_home) {
        const char* home = std::getenv("HOME");
        base = home ? home : "/tmp";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the folder would be created directly under
        // the root.
        base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = base + "/brindlex-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable first so that mode tests do not leave folders behind.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A folder is opened up before the iterator steps into it. Links are left out because
        // chmod follows them and would change a target outside the temporary folder.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied because setenv may invalidate getenv's pointer. An empty old_ means
    // the variable was unset, which the destructor restores as unset, not as an empty string.
    // Nested overrides of one name must end in reverse order.
    if (const char* old = std::getenv(name.c_str())) old_ = old;
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

void write_file(const std::string& path, const std::string& content, int mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    ::chmod(path.c_str(), mode);
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened gives an empty string, which the process checks rely on when a
    // /proc entry vanishes under them.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_script(const std::string& path, const std::string& body, int mode) {
    write_file(path, "#!/bin/sh\n" + body, mode);
}

std::string path_before_system(const std::string& folder) { return folder + ":/usr/bin:/bin"; }

ProcessResult run_process(const std::vector<std::string>& argv, const std::optional<std::string>& cwd,
                          const std::map<std::string, std::string>& env) {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec drops the original descriptors at execv, while the dup2 copies on 1 and 2 lose
    // the flag and stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        end_with_parent(parent);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        if (cwd && chdir(cwd->c_str()) != 0) _exit(127);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv searches no PATH, so argv must start with a path to the program. A failed start
        // shows up as status 127, like a failed chdir.
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held a write end, read would never report end of file and the loop below
    // would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProcessResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char buf[8192];
    // Reading both pipes together keeps a child from blocking on one that has filled up. poll
    // skips a negative descriptor, so a finished pipe stays in the array as -1.
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool process_gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The program name may itself contain ')', so the last one counts. In "42 (sh) Z 1" it is at
    // index 6, and the state letter at index 8.
    auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

bool process_ends(pid_t pid) {
    // 100 rounds of 20 ms make the two seconds; the final check covers the last sleep.
    for (int i = 0; i < 100 && !process_gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return process_gone(pid);
}

void expect_tool_processes_gone(const std::string& pids, const std::string& what) {
    std::istringstream lines(read_file(pids));
    pid_t leader = 0, background = 0;
    lines >> leader >> background;
    ASSERT_GT(leader, 1) << what << " wrote no pid";
    ASSERT_GT(background, 1) << what << " wrote no background pid";
    // The result can be dropped: a leader still alive is found by group_gone below.
    process_ends(leader);
    EXPECT_TRUE(process_ends(background)) << what << "'s background child survived";
    EXPECT_TRUE(group_gone(leader)) << what << "'s process group survived";
}

bool group_gone(pid_t group) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_file(entry.path() / "stat");
        auto close = stat.rfind(')');
        // A process that ended during the scan reads as empty and is skipped here.
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long parent = 0, pgrp = 0;
        fields >> state >> parent >> pgrp;
        if (pgrp == group && state != "Z") return false;
    }
    return true;
}

const CommandTable& all_commands() {
    static const CommandTable table = [] {
        CommandTable t;
        register_all_commands(t);
        return t;
    }();
    return table;
}

void use_registered_registries() {
    static const bool registered = [] {
        register_registries();
        return true;
    }();
    (void)registered;
}

namespace {

// The protocol drivers the application registers at start-up, for every test of the program:
// runs started through agent_send find their provider's driver the way the app's do.
class ProtocolDrivers : public ::testing::Environment {
  public:
    void SetUp() override { register_protocol_drivers(); }
};

// Initialising this variable adds the environment before main runs the tests; GoogleTest then owns
// the object.
[[maybe_unused]] ::testing::Environment* const protocol_drivers =
    ::testing::AddGlobalTestEnvironment(new ProtocolDrivers);

}  // namespace

}  // namespace brindlex::test
