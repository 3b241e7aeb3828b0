// The tests' own helper processes (loopback servers, piped children, a shell's process group,
// programs run to the end) end with the test process however it ends, also when the time limit
// kills it outright.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_ends.h"
#include "support/pipe_child.h"
#include "support/python_server.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Live processes whose parent (field 4 of /proc/PID/stat) or process group (field 5) is `id`.
std::vector<pid_t> processes_with(pid_t id, bool by_group) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = brindlex::test::read_file(entry.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0, group = 0;
        fields >> state >> ppid >> group;
        if ((by_group ? group : ppid) == id && state != "Z") found.push_back(std::stoi(name));
    }
    return found;
}

TEST(TestHelpers, EndWithATestProcessKilledByItsTimeLimit) {
    pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // A test in the middle of its work: the page server of the browser tests, a piped child,
        // a shell leading a group of its own with two programs, and a program it waits for.
        brindlex::test::PythonServer server({std::string(BRINDLEX_TEST_DATA) + "/browser/page_server.py"});
        brindlex::test::PipeChild piped({"/bin/sleep", "60"}, {});
        pid_t self = ::getpid();
        if (::fork() == 0) {
            brindlex::test::lead_group_ending_with_parent(self);
            ::execl("/bin/sh", "sh", "-c", "/bin/sleep 62 & /bin/sleep 63; wait", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (server.port() <= 0) ::_exit(3);
        brindlex::test::run_process({"/bin/sleep", "61"});
        ::_exit(0);
    }
    // The four helpers, and the keeper's group: itself, the shell and its two programs.
    std::vector<pid_t> helpers, group;
    for (int i = 0; i < 500 && (helpers.size() < 4 || group.size() < 4); ++i) {
        std::this_thread::sleep_for(10ms);
        helpers = processes_with(test, false);
        group.clear();
        for (pid_t helper : helpers)
            if (auto members = processes_with(helper, true); members.size() > group.size()) group = members;
    }
    EXPECT_EQ(helpers.size(), 4u) << "the helpers did not all start";
    EXPECT_EQ(group.size(), 4u) << "the shell's group did not start";
    helpers.insert(helpers.end(), group.begin(), group.end());
    ::kill(test, SIGKILL);  // what CTest does at the time limit
    ::waitpid(test, nullptr, 0);

    for (pid_t helper : helpers) {
        std::string what = brindlex::test::read_file("/proc/" + std::to_string(helper) + "/cmdline");
        std::replace(what.begin(), what.end(), '\0', ' ');
        bool gone = false;
        for (int i = 0; i < 250 && !gone; ++i) {
            gone = brindlex::test::process_gone(helper);
            if (!gone) std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(gone) << "helper " << helper << " (" << what << ") outlived its test";
        if (!gone) ::kill(helper, SIGKILL);
    }
}

}  // namespace
