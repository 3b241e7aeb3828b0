// The shared registries and the exit clean-up, against real process groups and real
// pseudo-terminal children.
#include "app/registries.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agent/run/agent_run.h"
#include "pty/pty_session.h"
#include "support/child_ends.h"

namespace brindlex {
namespace {

using namespace std::chrono_literals;

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Waits until the process has ended (reaping it when it is our child), or the time is up.
bool ends_within(pid_t pid, std::chrono::milliseconds at_most, bool our_child) {
    auto deadline = std::chrono::steady_clock::now() + at_most;
    while (std::chrono::steady_clock::now() < deadline) {
        if (our_child) {
            int status;
            if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        } else if (!alive(pid)) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A child leading its own process group, as agent runs are started.
pid_t start_group_leader() {
    pid_t test = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        brindlex::test::end_with_parent(test);
        ::setpgid(0, 0);
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    return pid;
}

// A terminal session as pty_spawn makes one: the child leads a new session on the terminal.
// `script` runs under /bin/sh; the marker file tells when it is ready.
std::shared_ptr<PtySession> start_session(const std::string& script, bool with_command) {
    int master = -1, slave = -1;
    struct winsize size {
        24, 80, 0, 0
    };
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return nullptr;
    pid_t test = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        brindlex::test::end_with_parent(test);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2) ::close(slave);
        ::close(master);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    auto session = std::make_shared<PtySession>(
        PtySession{UniqueFd(master), UniqueFd(::dup(master)), PtyChild(pid), with_command});
    return session;
}

AgentRun run_with(std::string run_id, pid_t pid) {
    AgentRun run;
    run.run_id = std::move(run_id);
    run.pid = pid;
    return run;
}

// The child has made the terminal its controlling terminal (it reports a foreground group).
bool wait_for_terminal(const PtySession& session, std::chrono::milliseconds at_most = 5s) {
    auto deadline = std::chrono::steady_clock::now() + at_most;
    while (std::chrono::steady_clock::now() < deadline) {
        if (session.foreground_group()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

bool wait_for_file(const std::string& path, std::chrono::milliseconds at_most = 5s) {
    auto deadline = std::chrono::steady_clock::now() + at_most;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::string temp_path(const char* name) {
    return std::string(::testing::TempDir()) + "/" + name + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

TEST(ExitCleanUp, WithNothingRegisteredReturnsAtOnce) {
    JobsMap jobs;
    auto agents = new_shared_map<AgentRun>();
    auto ptys = new_shared_map<std::shared_ptr<PtySession>>();
    auto started = std::chrono::steady_clock::now();
    clean_up_registries(jobs, *agents, *ptys);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
}

TEST(ExitCleanUp, FlagsEveryJobAndKeepsTheEntries) {
    JobsMap jobs;
    auto running = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(true);
    jobs.map["ee-setup"] = running;
    jobs.map["board-1"] = finished;
    auto agents = new_shared_map<AgentRun>();
    auto ptys = new_shared_map<std::shared_ptr<PtySession>>();
    clean_up_registries(jobs, *agents, *ptys);
    EXPECT_TRUE(running->load());
    EXPECT_TRUE(finished->load());
    EXPECT_EQ(jobs.map.size(), 2u);
}

// A job's step runs in its own process group, which would outlive the process: the hook waits
// for flagged jobs to stop and leave, but never more than two seconds.
TEST(ExitCleanUp, WaitsUpToTwoSecondsForFlaggedJobsToLeave) {
    JobsMap jobs;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    jobs.map["board-1"] = flag;
    std::thread job([&] {
        while (!flag->load()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(150ms);  // the step's group being killed
        std::lock_guard guard(jobs.lock);
        jobs.map.erase("board-1");
    });
    auto agents = new_shared_map<AgentRun>();
    auto ptys = new_shared_map<std::shared_ptr<PtySession>>();
    auto started = std::chrono::steady_clock::now();
    clean_up_registries(jobs, *agents, *ptys);
    auto took = std::chrono::steady_clock::now() - started;
    job.join();
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(jobs.map.empty());

    jobs.map["stuck"] = std::make_shared<std::atomic<bool>>(false);
    started = std::chrono::steady_clock::now();
    clean_up_registries(jobs, *agents, *ptys);
    took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 3s);
}

TEST(ExitCleanUp, KillsEachRunsWholeProcessGroupAndNeverSignalsPidsBelowTwo) {
    pid_t leader = start_group_leader();
    // A second member of the run's group, as an agent's own child would be.
    pid_t test = ::getpid();
    pid_t member = ::fork();
    if (member == 0) {
        brindlex::test::end_with_parent(test);
        ::setpgid(0, leader);
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(member, leader);
    ASSERT_TRUE(alive(leader) && alive(member));

    JobsMap jobs;
    auto agents = new_shared_map<AgentRun>();
    auto ptys = new_shared_map<std::shared_ptr<PtySession>>();
    agents->map["thread-a"] = run_with("run-1", leader);
    agents->map["thread-0"] = run_with("run-2", 0);  // kill(-0) would hit our own group
    agents->map["thread-1"] = run_with("run-3", 1);  // kill(-1) would hit everything
    clean_up_registries(jobs, *agents, *ptys);
    EXPECT_TRUE(agents->map.empty());
    EXPECT_TRUE(ends_within(leader, 2s, true));
    EXPECT_TRUE(ends_within(member, 2s, true));
}

TEST(ExitCleanUp, EndsEveryTerminalSessionAndClosesItsMaster) {
    JobsMap jobs;
    auto agents = new_shared_map<AgentRun>();
    auto ptys = new_shared_map<std::shared_ptr<PtySession>>();
    // A login shell that ignores nothing, and one that ignores SIGHUP (the kill must still end it).
    auto plain = start_session("exec sleep 60", false);
    auto stubborn = start_session("trap '' HUP; while :; do sleep 1; done", false);
    ASSERT_TRUE(plain && stubborn);
    pid_t plain_pid = plain->child.pid(), stubborn_pid = stubborn->child.pid();
    int master = plain->master.get();
    ptys->map["t1"] = plain;
    ptys->map["t2"] = stubborn;
    plain.reset();
    stubborn.reset();
    std::this_thread::sleep_for(100ms);  // let the trap be installed
    clean_up_registries(jobs, *agents, *ptys);
    EXPECT_TRUE(ptys->map.empty());
    EXPECT_FALSE(alive(plain_pid));
    EXPECT_FALSE(alive(stubborn_pid));
    EXPECT_EQ(::fcntl(master, F_GETFD), -1) << "the session's master stayed open";
}

// A preview started with a command: its terminal's foreground job (a group of its own, as a
// shell with job control makes one) gets SIGTERM before the child is killed.
TEST(TerminatePreviewGroup, SignalsTheForegroundGroupThenKillsTheChild) {
    std::string marker = temp_path("fg-ready");
    std::string got_term = temp_path("fg-term");
    // With job control the child runs its job in a group of its own, in the foreground. Both
    // shells ignore the hang-up, which leaves the group the stop's checks to show its SIGTERM.
    std::string script = "set -m; trap \"\" HUP; sh -c 'trap \"\" HUP; trap \": > " + got_term +
                         "; exit 0\" TERM; touch " + marker + "; while :; do sleep 0.05; done'";
    auto session = start_session(script, true);
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait_for_file(marker));
    auto group = session->foreground_group();
    ASSERT_TRUE(group.has_value());
    EXPECT_NE(*group, session->child.pid());
    pid_t child = session->child.pid();

    auto result = terminate_preview_group(*session);
    EXPECT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(wait_for_file(got_term, 2s)) << "the foreground group got no SIGTERM";
    EXPECT_FALSE(alive(child));
}

TEST(TerminatePreviewGroup, AChildThatHasExitedIsNeitherSignalledNorKilledAgain) {
    auto session = start_session("exit 3", true);
    ASSERT_TRUE(session);
    pid_t pid = session->child.pid();
    // Wait until it has ended, without reaping it ourselves.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    auto result = terminate_preview_group(*session);
    EXPECT_TRUE(result.ok()) << result.message();
    auto status = session->child.try_wait();
    ASSERT_TRUE(status.ok());
    ASSERT_TRUE(status->has_value());
    EXPECT_EQ(**status, 3);
}

// Without job control the child itself is the foreground group: it leads its own session, so
// it is not our group, and SIGTERM goes to it before the kill.
TEST(TerminatePreviewGroup, NeverSignalsOurOwnGroup) {
    auto session = start_session("exec sleep 60", true);
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait_for_terminal(*session));
    auto group = session->foreground_group();
    ASSERT_TRUE(group.has_value());
    EXPECT_NE(*group, ::getpgrp());
    pid_t pid = session->child.pid();
    EXPECT_TRUE(terminate_preview_group(*session).ok());
    EXPECT_FALSE(alive(pid));
    EXPECT_TRUE(alive(::getpid()));
}

TEST(ExitCleanUp, CommandSessionsGoThroughThePreviewStop) {
    std::string marker = temp_path("cmd-ready");
    std::string got_term = temp_path("cmd-term");
    // Both shells ignore the hang-up, so the kill comes after the stop's five checks 50 ms apart:
    // the group has a quarter of a second to show its SIGTERM even on a busy machine, and the
    // trap writes by a redirection, with no child to start.
    std::string script = "set -m; trap \"\" HUP; sh -c 'trap \"\" HUP; trap \": > " + got_term +
                         "; exit 0\" TERM; touch " + marker + "; while :; do sleep 0.05; done'";
    JobsMap jobs;
    auto agents = new_shared_map<AgentRun>();
    auto ptys = new_shared_map<std::shared_ptr<PtySession>>();
    auto session = start_session(script, true);
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait_for_file(marker));
    pid_t pid = session->child.pid();
    ptys->map["preview"] = std::move(session);
    clean_up_registries(jobs, *agents, *ptys);
    EXPECT_TRUE(wait_for_file(got_term, 2s));
    EXPECT_FALSE(alive(pid));
}

TEST(RegistriesDeathTest, AMissingRegistryIsFatalAndNamed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ptys_registry(), "Ptys");
    EXPECT_DEATH(jobs_registry(), "Jobs");
    EXPECT_DEATH(agents_registry(), "Agents");
}

TEST(RegistriesDeathTest, RegisteringTwiceIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            register_registries();
            register_registries();
        },
        "twice");
}

TEST(RegistriesDeathTest, RegisteredRegistriesAreFoundAndTheExitHandlerRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            register_registries();
            auto flag = std::make_shared<std::atomic<bool>>(false);
            {
                std::lock_guard guard(jobs_registry().lock);
                jobs_registry().map["cli"] = flag;
            }
            handle_app_exit();
            std::_Exit(flag->load() && agents_registry() && ptys_registry() ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace brindlex
