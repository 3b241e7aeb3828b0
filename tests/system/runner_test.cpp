// The two runners and the program lookup, against real child processes, scripts and PATHs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/test_support.h"
#include "util/os_error.h"
#include "util/process/output_capture.h"
#include "util/process/runner.h"
#include "util/utf8.h"

using namespace brindlex;
using brindlex::test::ScopedEnv;
using brindlex::test::TempDir;
using brindlex::test::write_file;
using Clock = std::chrono::steady_clock;

namespace {

// The application ignores SIGPIPE from its start; the runners are written for that world.
const bool kSigpipeIgnored = (::signal(SIGPIPE, SIG_IGN), true);

// The cancel flag changes more than stopping: the cap tests pass none and expect an error above
// 2097152 bytes, while the tail tests pass one and expect the last 8192 bytes. The run keeps only
// a pointer, so the flag must outlive it.
TimedRun sh(const std::string& script, unsigned timeout = 10, const std::atomic<bool>* cancel = nullptr) {
    TimedRun run;
    run.program = "/bin/sh";
    run.args = {"-c", script};
    run.timeout_seconds = timeout;
    run.cancel = cancel;
    return run;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A missing or unreadable file gives 0. Check for that before signalling, since kill with pid 0
// addresses the caller's own process group.
pid_t read_pid(const std::string& path) {
    std::ifstream in(path);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

std::string pattern(std::size_t size) {
    std::string out(size, '\0');
    // 7 shares no factor with 26, so each run of 26 bytes holds every letter once, and i / 26
    // shifts the next run by one: index 0 gives 'a', 1 gives 'h', 26 gives 'b'. The text repeats
    // only after 676 bytes, so lost or shifted output shows up in a comparison.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return out;
}

}  // namespace

// ---- expand_home and home_folder ----

TEST(ExpandHome, Cases) {
    // Only a leading "~/" is expanded. In "~//usr/bin/x" the part after it is absolute by itself
    // and replaces the home folder instead of being joined to it.
    ScopedEnv home("HOME", "/home/ada");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"~/", "/home/ada/"},
        {"~/bin/tool", "/home/ada/bin/tool"},
        {"~", "~"},
        {"~ada/bin/x", "~ada/bin/x"},
        {"~//usr/bin/x", "/usr/bin/x"},
        {"/opt/~/x", "/opt/~/x"},
        {"", ""},
        {"bin/~/x", "bin/~/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_home(c.in), c.out) << c.in;
}

TEST(ExpandHome, HomeWithTrailingSlashAndInvalidBytes) {
    {
        ScopedEnv home("HOME", "/home/ada/");
        EXPECT_EQ(expand_home("~/x"), "/home/ada/x");
    }
    // The byte FF never occurs in UTF-8, so the expanded path carries U+FFFD (EF BF BD) in its
    // place. The block above ends its own override before this one starts.
    ScopedEnv home("HOME", "/home/a\xff");
    EXPECT_EQ(expand_home("~/x"), "/home/a\xEF\xBF\xBD/x");
}

TEST(HomeFolder, EmptyOrUnsetHomeFallsBackToTheAccountDatabase) {
    std::string from_database;
    {
        // The account's home differs between machines, so the value found with HOME unset serves
        // as the reference for the empty HOME below.
        ScopedEnv home("HOME", std::nullopt);
        from_database = home_folder();
    }
    ASSERT_FALSE(from_database.empty());
    EXPECT_EQ(from_database.front(), '/');
    ScopedEnv home("HOME", "");
    EXPECT_EQ(home_folder(), from_database);
    // An account whose home is "/" must give "/a", not "//a".
    EXPECT_EQ(expand_home("~/a"), from_database + (from_database.back() == '/' ? "a" : "/a"));
}

// ---- find_on_path ----

class FindOnPath : public ::testing::Test {
  protected:
    // Working inside the temporary folder gives relative PATH entries real executables to hit, so
    // a lookup that followed them would be noticed. TearDown leaves the folder before dir_ removes
    // it.
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(old_cwd_); }
    TempDir dir_;
    std::filesystem::path old_cwd_;
};

TEST_F(FindOnPath, EmptyAndRelativeEntriesNeverMatch) {
    write_file(dir_ / "bin/tool", "#!/bin/sh\n", 0755);
    write_file(dir_ / "tool", "#!/bin/sh\n", 0755);
    write_file(dir_ / "abs/tool", "#!/bin/sh\n", 0755);
    {
        // Three entries: a relative one, an empty one and an absolute one. The first two would
        // each reach an executable "tool" from the current folder, yet the third must answer.
        ScopedEnv path("PATH", "bin::" + (dir_ / "abs"));
        EXPECT_EQ(find_on_path("tool"), dir_ / "abs/tool");
    }
    ScopedEnv path("PATH", "bin::.");
    EXPECT_EQ(find_on_path("tool"), std::nullopt);
}

TEST_F(FindOnPath, FileTests) {
    // Folder a is searched first and holds decoys for names that b answers properly. Folder c is
    // never created, so the lookup also has to pass over a missing PATH entry.
    std::string a = dir_ / "a", b = dir_ / "b", c = dir_ / "c";
    write_file(dir_ / "target/real", "#!/bin/sh\n", 0755);
    std::filesystem::create_directories(a);
    std::filesystem::create_symlink(dir_ / "target/real", a + "/linked");
    std::filesystem::create_directories(a + "/folder");
    ::chmod((a + "/folder").c_str(), 0755);
    write_file(a + "/plain", "x", 0644);
    write_file(b + "/folder", "#!/bin/sh\n", 0755);
    write_file(b + "/plain", "#!/bin/sh\n", 0701);  // only the others' execute bit... and owner rw
    ::chmod((b + "/plain").c_str(), 0001);
    std::filesystem::create_symlink(dir_ / "target/missing", a + "/dangling");
    // The slash after b must not be doubled in the result: "folder" is expected as b + "/folder".
    ScopedEnv path("PATH", a + ":" + b + "/:" + c);
    EXPECT_EQ(find_on_path("linked"), a + "/linked");  // a link to an executable counts, as itself
    EXPECT_EQ(find_on_path("folder"), b + "/folder");  // an executable folder does not
    EXPECT_EQ(find_on_path("plain"), b + "/plain");    // non-executable skipped; other-only x counts
    EXPECT_EQ(find_on_path("dangling"), std::nullopt);
    EXPECT_EQ(find_on_path(""), std::nullopt);
}

TEST_F(FindOnPath, NamesWithASlash) {
    write_file(dir_ / "claude", "#!/bin/sh\n", 0755);
    write_file(dir_ / "bin/tool", "#!/bin/sh\n", 0755);
    write_file(dir_ / "data", "x", 0644);
    ScopedEnv path("PATH", dir_.path() + ":" + (dir_ / "bin"));
    // A name with a slash is not searched for along PATH. Relative ones are refused even though
    // both files exist and are executable here; an absolute one is returned as it stands, provided
    // it is an executable file and not a folder.
    EXPECT_EQ(find_on_path("./claude"), std::nullopt);
    EXPECT_EQ(find_on_path("bin/tool"), std::nullopt);
    EXPECT_EQ(find_on_path(dir_ / "bin/tool"), dir_ / "bin/tool");
    EXPECT_EQ(find_on_path(dir_ / "data"), std::nullopt);
    EXPECT_EQ(find_on_path(dir_.path()), std::nullopt);
}

TEST_F(FindOnPath, UnsetPathFindsNothing) {
    // There is no built-in default list, unlike execvp, which falls back to one and would find sh.
    ScopedEnv path("PATH", std::nullopt);
    EXPECT_EQ(find_on_path("sh"), std::nullopt);
}

// ---- the timed runner ----

TEST(TimedRunner, OutputsStatusArgumentsAndWorkingFolder) {
    TempDir dir;
    TimedRun run = sh("printf '%s|' \"$@\"; printf err >&2; pwd; exit 7");
    // After -c and the script, the first argument becomes $0, so "sh" is not printed and "$@"
    // starts at "two words". printf repeats its format for each argument, and the empty last one
    // yields the second '|' of "||". $HOME arriving literally shows that no further shell expanded
    // it.
    run.args.insert(run.args.end(), {"sh", "two words", "'quoted'", "$HOME", ""});
    run.cwd = dir.path();
    auto out = run_command(run);
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->stdout_text, "two words|'quoted'|$HOME||" + std::filesystem::canonical(dir.path()).string() + "\n");
    EXPECT_EQ(out->stderr_text, "err");
    EXPECT_EQ(out->status, 7);
}

TEST(TimedRunner, ChildEnvironmentAndProcessGroup) {
    // The parent's "0" must come out as "1", which proves an override, and grep's count of 1
    // proves that the old entry was replaced, not joined by a second one.
    ScopedEnv no_color("NO_COLOR", "0");
    ScopedEnv kept("BRINDLEX_RUNNER_TEST", "kept");
    // Cutting at ')' leaves state, parent and process group as the first three fields of the stat
    // line, so $3 equal to $$ means the shell leads its own group.
    auto out =
        run_command(sh("echo \"$NO_COLOR $GH_PROMPT_DISABLED $GIT_TERMINAL_PROMPT $BRINDLEX_RUNNER_TEST\";"
                       "env | grep -c '^NO_COLOR=';"
                       "set -- $(cut -d')' -f2 /proc/$$/stat); [ \"$3\" = \"$$\" ] && echo leader"));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->stdout_text, "1 1 0 kept\n1\nleader\n");
}

TEST(TimedRunner, ChildGetsTheDefaultBrokenPipeSignal) {
    // With SIGPIPE inherited as ignored, `yes` would complain about a broken pipe.
    auto out = run_command(sh("yes | head -c 3"));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->stdout_text, "y\ny");
    EXPECT_EQ(out->stderr_text, "");
}

TEST(TimedRunner, SignalEndedChildHasStatusMinusOne) {
    auto out = run_command(sh("kill -KILL $$"));
    ASSERT_TRUE(out.ok()) << out.message();
    // Death by a signal is a result, not a failure to run: the outcome stays ok and only the
    // status tells.
    EXPECT_EQ(out->status, -1);
}

TEST(TimedRunner, InvalidUtf8IsReplaced) {
    // Octal 377 is FF, which is invalid alone. Octal 342 202 is E2 82, the first two bytes of a
    // three-byte character, and becomes a single replacement.
    auto out = run_command(sh("printf 'a\\377b\\342\\202c'"));
    ASSERT_TRUE(out.ok()) << out.message();
    // The literal is split because 'b' and 'c' are hex digits and would otherwise be read as part
    // of the escape before them.
    EXPECT_EQ(out->stdout_text,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "c");
}

TEST(TimedRunner, BareNamesUseThePathRuleOnly) {
    TempDir dir;
    write_file(dir / "tool", "#!/bin/sh\necho from-project\n", 0755);
    write_file(dir / "bin/tool", "#!/bin/sh\necho from-bin\n", 0755);
    TimedRun run;
    run.program = "tool";
    run.timeout_seconds = 5;
    run.cwd = dir.path();
    {
        // Empty and relative entries would point into the project folder: never searched.
        ScopedEnv path("PATH", ":.:bin");
        auto out = run_command(run);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.message(), os_error_text(ENOENT));
    }
    // "." comes first and would reach the project's own tool if relative entries were followed;
    // "from-bin" shows that it was passed over.
    ScopedEnv path("PATH", ".:" + (dir / "bin"));
    auto out = run_command(run);
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->stdout_text, "from-bin\n");
}

TEST(TimedRunner, StartFailuresCarryTheSystemText) {
    TempDir dir;
    TimedRun missing;
    missing.program = dir / "nope";
    missing.timeout_seconds = 5;
    auto out = run_command(missing);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), os_error_text(ENOENT));

    write_file(dir / "data", "not a program", 0644);
    missing.program = dir / "data";
    // The file exists but has no execute bit, hence EACCES and not ENOENT.
    EXPECT_EQ(run_command(missing).message(), os_error_text(EACCES));

    TimedRun bad_cwd = sh("true");
    bad_cwd.cwd = dir / "no-such-folder";
    // /bin/sh does exist, so this ENOENT comes from the working folder. The text alone does not
    // tell a missing folder from a missing program.
    EXPECT_EQ(run_command(bad_cwd).message(), os_error_text(ENOENT));
}

TEST(TimedRunner, DeadlineKillsTheWholeGroupEvenWhenTermIsIgnored) {
    TempDir dir;
    auto start = Clock::now();
    // An ignored signal stays ignored across fork and exec, so shell, subshell and sleep all
    // survive SIGTERM and only SIGKILL ends them.
    auto out = run_command(sh("trap '' TERM; echo $$ > " + (dir / "leader") +
                                  "; (trap '' TERM; sleep 30) & echo $! > " + (dir / "grandchild") + "; wait",
                              1));
    double took = seconds_since(start);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), "/bin/sh took too long to respond");
    EXPECT_GE(took, 0.95);
    // The deadline is 1 s, so everything after it, up to the forced kill and the reaping, has to
    // fit into the remaining half second.
    EXPECT_LT(took, 1.5);
    pid_t leader = read_pid(dir / "leader"), grandchild = read_pid(dir / "grandchild");
    ASSERT_GT(leader, 1);
    ASSERT_GT(grandchild, 1);
    // Signal 0 still succeeds on a zombie, so a failure means the leader was really reaped. The
    // grandchild is not the runner's child, so its end may take a moment longer to show.
    EXPECT_NE(::kill(leader, 0), 0);  // reaped by the runner
    EXPECT_TRUE(test::process_ends(grandchild));
}

TEST(TimedRunner, ZeroDeadline) {
    auto start = Clock::now();
    // A timeout of 0 means a deadline that has already passed, not a run without limit.
    auto out = run_command(sh("sleep 5", 0));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), "/bin/sh took too long to respond");
    EXPECT_LT(seconds_since(start), 0.5);
}

TEST(TimedRunner, ShortRunIsNoticedQuickly) {
    // The child stamps the moment it is about to exit; the runner must return soon after. This
    // measures the runner's own delay, not how long a loaded machine takes to start a shell.
    auto out = run_command(sh("sleep 0.2; date +%s.%N"));
    // date prints wall-clock seconds since the epoch, so the matching clock is system_clock;
    // steady_clock has an unrelated starting point.
    auto returned = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(out.ok()) << out.message();
    double exited = std::stod(out->stdout_text);
    EXPECT_LT(returned - exited, 0.1);
}

TEST(TimedRunner, WholeModeCap) {
    // The cap is 2 * 1024 * 1024 = 2097152 bytes: exactly that many pass and one more fails, on
    // either stream.
    struct Case {
        std::string script;
        bool ok;
    } cases[] = {
        {"head -c 2097152 /dev/zero", true},
        {"head -c 2097153 /dev/zero", false},
        {"head -c 2097152 /dev/zero >&2", true},
        {"head -c 2097153 /dev/zero >&2", false},
        {"head -c 5000000 /dev/zero; echo done", false},  // keeps writing after the cap: meets a broken pipe
    };
    for (const auto& c : cases) {
        auto out = run_command(sh(c.script));
        if (c.ok) {
            ASSERT_TRUE(out.ok()) << c.script << ": " << out.message();
            // Each script writes to one stream only, so the sum is that stream's size. It does not
            // show how the cap treats output split over both.
            EXPECT_EQ(out->stdout_text.size() + out->stderr_text.size(), 2097152u) << c.script;
        } else {
            ASSERT_FALSE(out.ok()) << c.script;
            EXPECT_EQ(out.message(), "Too much output from the CLI") << c.script;
        }
    }
}

TEST(TimedRunner, TailModeBoundaries) {
    TempDir dir;
    std::atomic<bool> cancel{false};
    const std::string marker = "[\xE2\x80\xA6 earlier output omitted \xE2\x80\xA6]\n";
    // Each ellipsis takes three bytes in UTF-8: 1 + 3 + 24 + 3 + 1 + 1 = 33.
    ASSERT_EQ(marker.size(), 33u);
    // At 8192 bytes the output comes back whole. At 8193 the first byte is dropped and the marker
    // is put in front, so the result grows to 33 + 8192 bytes.
    for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{8192}, std::size_t{8193}, std::size_t{16384},
                             std::size_t{16385}, std::size_t{300000}}) {
        std::string content = pattern(size);
        write_file(dir / "content", content);
        // The flag is never set here; passing it is what selects the tail. Both streams carry the
        // full content, so each must keep a tail of its own.
        auto out = run_command(sh("cat " + (dir / "content") + "; cat " + (dir / "content") + " >&2", 10, &cancel));
        ASSERT_TRUE(out.ok()) << size << ": " << out.message();
        std::string expected = size <= 8192 ? content : marker + content.substr(size - 8192);
        EXPECT_EQ(out->stdout_text, expected) << size;
        EXPECT_EQ(out->stderr_text, expected) << size;
    }
}

TEST(TimedRunner, TailCutInsideACharacterBecomesReplacement) {
    TempDir dir;
    std::atomic<bool> cancel{false};
    // "é" is two bytes; the tail begins on its second byte.
    std::string content = "\xC3\xA9" + std::string(8191, 'x');
    write_file(dir / "content", content);
    auto out = run_command(sh("cat " + (dir / "content"), 10, &cancel));
    ASSERT_TRUE(out.ok()) << out.message();
    // The content is 2 + 8191 = 8193 bytes, so the cut removes only C3 and leaves A9, which cannot
    // stand alone. The cut therefore counts bytes and the UTF-8 repair comes after it.
    EXPECT_EQ(out->stdout_text, std::string(kTailMarker) + "\xEF\xBF\xBD" + std::string(8191, 'x'));
}

TEST(TimedRunner, CancelStopsTheGroupWithinAnInterval) {
    TempDir dir;
    std::atomic<bool> cancel{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.store(true, std::memory_order_release);
    });
    auto start = Clock::now();
    // The deadline of 20 s is far off, so only the flag can end this run. The shell waits for a
    // sleep in its own group, which has to be stopped along with it.
    auto out = run_command(sh("sleep 30 & echo $! > " + (dir / "grandchild") + "; wait", 20, &cancel));
    double took = seconds_since(start);
    // Joined before the assertions, because a failed ASSERT returns from the test and destroying a
    // joinable thread terminates the process.
    setter.join();
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), "Stopped");
    EXPECT_GE(took, 0.3);
    EXPECT_LT(took, 0.3 + 0.15);  // one interval, with room for a loaded machine
    EXPECT_TRUE(test::process_ends(read_pid(dir / "grandchild")));
}

TEST(TimedRunner, CancelWhileABackgroundProcessHoldsThePipes) {
    // The child is gone; what it left behind keeps the output open. A stop must not wait for
    // it (or for the deadline), and the child's result is what it was.
    TempDir dir;
    std::atomic<bool> cancel{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.store(true, std::memory_order_release);
    });
    auto start = Clock::now();
    auto out = run_command(sh("echo done; sleep 30 & echo $! > " + (dir / "holder") + "; exit 4", 20, &cancel));
    double took = seconds_since(start);
    setter.join();
    ASSERT_TRUE(out.ok()) << out.message();  // the child's own run ended as it did
    EXPECT_EQ(out->status, 4);
    EXPECT_EQ(out->stdout_text, "done\n");
    // This only has to stay far below the 20 s deadline and the 30 s sleep, the two things a
    // runner still waiting for the pipes would sit out.
    EXPECT_LT(took, 2.0);
    pid_t holder = read_pid(dir / "holder");
    EXPECT_FALSE(test::process_gone(holder));  // not ours to kill once the child itself has exited
    ::kill(holder, SIGKILL);
}

TEST(TimedRunner, CancelAlreadySetStartsNothing) {
    TempDir dir;
    std::atomic<bool> cancel{true};
    auto out = run_command(sh("touch " + (dir / "started"), 5, &cancel));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), "Stopped");
    // The missing file shows that the shell never ran, rather than being started and then stopped.
    EXPECT_FALSE(std::filesystem::exists(dir / "started"));
    EXPECT_TRUE(cancel.load());  // read, never cleared
}

TEST(TimedRunner, StandardInput) {
    std::string input = pattern(1 << 20);  // far more than a pipe holds
    TimedRun run;
    run.program = "cat";
    run.timeout_seconds = 10;
    run.stdin_bytes = input;
    auto out = run_command(run);
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->stdout_text, input);

    // A child that writes much before it reads: output and input must flow at the same time.
    TimedRun chatty = sh("head -c 500000 /dev/zero; cat >&2");
    chatty.stdin_bytes = input;
    // Neither stream reaches the cap of 2097152 bytes: 500000 go to stdout and 1048576 to stderr.
    out = run_command(chatty);
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->stdout_text.size(), 500000u);
    EXPECT_EQ(out->stderr_text, input);

    // Without bytes the child reads the null device and does not hang.
    run.stdin_bytes.reset();
    out = run_command(run);
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->stdout_text, "");
}

TEST(TimedRunner, StandardInputWriteIsBoundedByDeadlineAndCancel) {
    std::string input = pattern(1 << 20);
    // sleep never reads its input, so the pipe fills and the write cannot finish; only the
    // deadline gets the runner out.
    TimedRun run = sh("sleep 30", 1);
    run.stdin_bytes = input;
    auto start = Clock::now();
    auto out = run_command(run);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), "/bin/sh took too long to respond");
    EXPECT_LT(seconds_since(start), 1.5);

    std::atomic<bool> cancel{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.store(true);
    });
    // With 20 s allowed, the flag set after 200 ms must be what interrupts the blocked write,
    // which leaves 0.3 s of the bound below for stopping.
    run = sh("sleep 30", 20, &cancel);
    run.stdin_bytes = input;
    start = Clock::now();
    out = run_command(run);
    setter.join();
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), "Stopped");
    EXPECT_LT(seconds_since(start), 0.5);
}

TEST(TimedRunner, StandardInputNobodyReadsIsAWriteError) {
    // The shell closes its standard input, the last reading end, so the write fails with EPIPE
    // while the child lives on for 0.2 s. That error decides the outcome, although the child exits
    // with 0. SIGPIPE has to be ignored in this process, or the write would kill it.
    TimedRun run = sh("exec 0<&-; sleep 0.2; exit 0");
    run.stdin_bytes = pattern(1 << 20);
    auto out = run_command(run);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), os_error_text(EPIPE));
}

TEST(TimedRunner, BackgroundProcessHoldingThePipes) {
    TempDir dir;
    auto start = Clock::now();
    // The holder writes after the call has given up: its output must still be taken, not met
    // with a broken pipe that would end it.
    auto out = run_command(sh("(sleep 1.5; echo late; echo late >&2; touch " + (dir / "wrote") +
                                  "; sleep 3) & echo $! > " + (dir / "holder") + "; exit 0",
                              1));
    double took = seconds_since(start);
    // The child itself exited with 0 at once, but the output never reached its end before the
    // deadline, so the call fails.
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.message(), "/bin/sh took too long to respond");
    EXPECT_GE(took, 0.95);
    EXPECT_LT(took, 1.5);
    pid_t holder = read_pid(dir / "holder");
    EXPECT_FALSE(test::process_gone(holder));  // nothing is killed once the child itself has exited
    // The call returned about 1 s after the start and the holder writes at 1.5 s. This sleep
    // reaches about 2.2 s, after the writes and well before the holder's own end at about 4.5 s.
    // Had a write met a broken pipe, the holder would have died before touching "wrote".
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_FALSE(test::process_gone(holder));
    EXPECT_TRUE(std::filesystem::exists(dir / "wrote"));
    ::kill(holder, SIGKILL);
}

TEST(TimedRunner, ConcurrentCallsDoNotHoldEachOthersPipes) {
    // A long child started at the same time must not inherit a quick call's pipes.
    std::atomic<bool> done{false};
    std::thread slow([&] {
        while (!done) (void)run_command(sh("sleep 1.5", 5));
    });
    std::vector<std::thread> quick;
    std::atomic<int> slow_calls{0}, failures{0};
    for (int t = 0; t < 4; ++t) {
        quick.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                auto start = Clock::now();
                auto out = run_command(sh("echo hi"));
                if (!out.ok() || out->stdout_text != "hi\n") ++failures;
                // A quick call whose pipe leaked into the slow child would see no end of file
                // until that child's sleep of 1.5 s was over. The limit of 1 s lies between that
                // and a normal echo.
                if (seconds_since(start) > 1.0) ++slow_calls;
            }
        });
    }
    for (auto& t : quick) t.join();
    // Set only after the quick threads have finished, so that slow children keep being started
    // during all 100 quick calls.
    done = true;
    slow.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(slow_calls.load(), 0);
}

TEST(TimedRunner, LeavesNoDescriptorsBehind) {
    // The count includes the descriptor the listing itself opens. It is there both times, so the
    // comparison still holds.
    auto count = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    (void)run_command(sh("true"));
    // The run above comes before the baseline, so a descriptor opened once and kept is not taken
    // for a leak; the pause lets that run's readers close theirs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto before = count();
    std::atomic<bool> cancel{false};
    // Each round covers the three kinds of run: whole output, tail output with a flag, and input
    // through a pipe.
    for (int i = 0; i < 20; ++i) {
        (void)run_command(sh("echo x; echo y >&2"));
        (void)run_command(sh("exit 3", 5, &cancel));
        TimedRun with_input = sh("cat");
        with_input.stdin_bytes = "abc";
        (void)run_command(with_input);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // detached readers finish
    EXPECT_EQ(count(), before);
}

// ---- the plain runner ----

TEST(PlainRunner, RunsFoundProgramWithInputAndNoCap) {
    // 3000000 bytes are more than the 2097152 at which the timed runner gives up.
    auto out = run_cli_no_timeout("sh", {"-c", "cat; head -c 3000000 /dev/zero >&2; exit 4"}, std::nullopt,
                                  std::string("hello"));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->stdout_text, "hello");
    EXPECT_EQ(out->stderr_text.size(), 3000000u);
    EXPECT_EQ(out->status, 4);
}

TEST(PlainRunner, StaysInOurProcessGroupWithTheChildEnvironment) {
    TempDir dir;
    // The third field after the name is the process group, expected here to be the test's own,
    // where the timed runner makes the child lead a new one. "110" is the three variables printed
    // without spaces: 1, 1 and 0.
    auto out = run_cli_no_timeout(
        "sh",
        {"-c",
         "set -- $(cut -d')' -f2 /proc/$$/stat); echo $3; echo $NO_COLOR$GH_PROMPT_DISABLED$GIT_TERMINAL_PROMPT; pwd"},
        dir.path());
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->stdout_text,
              std::to_string(::getpgrp()) + "\n110\n" + std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(PlainRunner, FailureTexts) {
    TempDir dir;
    EXPECT_EQ(run_cli_no_timeout("no-such-tool-here", {}).message(), "`no-such-tool-here` was not found on your PATH");
    EXPECT_EQ(run_cli_no_timeout("./sh", {}).message(), "`./sh` was not found on your PATH");
    // The script is executable, so the lookup accepts it. The start then fails with ENOENT because
    // its interpreter is missing, which gives a different text from a program that was not found.
    write_file(dir / "broken", "#!/no/such/interpreter\n", 0755);
    EXPECT_EQ(run_cli_no_timeout(dir / "broken", {}).message(),
              "could not start " + (dir / "broken") + ": " + os_error_text(ENOENT));
    auto out = run_cli_no_timeout("sh", {"-c", "kill -KILL $$"});
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->status, -1);
}

TEST(PlainRunner, WaitsForABackgroundProcessHoldingThePipes) {
    auto start = Clock::now();
    // The background subshell inherits standard output, and the runner reads until the last writer
    // closes it. "late" is therefore part of the result, and the call lasts as long as the sleep.
    auto out = run_cli_no_timeout("sh", {"-c", "(sleep 1; echo late) & echo early"});
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->stdout_text, "early\nlate\n");
    EXPECT_GE(seconds_since(start), 0.95);
}

TEST(PlainRunner, InputTheChildNeverReadsIsIgnored) {
    // The same closed input makes the timed runner return EPIPE; here the failed write is dropped
    // and the child's result stands.
    auto out = run_cli_no_timeout("sh", {"-c", "exec 0<&-; echo ok"}, std::nullopt, pattern(1 << 20));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->stdout_text, "ok\n");
}

// ---- output_message and the wrappers ----

TEST(OutputMessage, Cases) {
    // With status 0 the standard output is returned untouched, even if there are warnings.
    // Otherwise the trimmed error output is used, then the trimmed standard output if that was
    // blank, and last a sentence made from the name and status. Trimming also removes the no-break
    // space (C2 A0) and the ideographic space (E3 80 80).
    struct Case {
        int status;
        const char* out;
        const char* err;
        bool ok;
        const char* text;
    } cases[] = {
        {0, "", "", true, ""},
        {0, "  keep as is \n", "warning", true, "  keep as is \n"},
        {3, "", "  boom \n", false, "boom"},
        {3, " from stdout\n", " \t\n", false, "from stdout"},
        {3, "", "\xC2\xA0wide\xE3\x80\x80", false, "wide"},
        {3, "", "", false, "tool exited with status 3"},
        {-1, "", "", false, "tool was ended by a signal"},
        {-1, "", "killed", false, "killed"},
    };
    for (const auto& c : cases) {
        auto r = output_message(CommandOutput{c.out, c.err, c.status}, "tool");
        ASSERT_EQ(r.ok(), c.ok) << c.text;
        EXPECT_EQ(c.ok ? r.value() : r.message(), c.text);
    }
}

TEST(Wrappers, RunCliAndProbeCli) {
    auto plain = run_cli("sh", {"-c", "echo plain"}).get();
    ASSERT_TRUE(plain.ok()) << plain.message();
    EXPECT_EQ(plain->stdout_text, "plain\n");
    // The same missing program reads differently through the two wrappers: run_cli gives the plain
    // runner's sentence, probe_cli the bare system text that the timed runner reports.
    EXPECT_EQ(run_cli("no-such-tool-here", {}).get().message(), "`no-such-tool-here` was not found on your PATH");

    EXPECT_EQ(probe_cli("sh", {"-c", "echo 1.2.3"}).get().value(), "1.2.3\n");
    // A failed probe gives its error output without the newline, while a successful one above
    // keeps its newline.
    EXPECT_EQ(probe_cli("sh", {"-c", "echo nope >&2; exit 2"}).get().message(), "nope");
    EXPECT_EQ(probe_cli("no-such-tool-here", {}).get().message(), os_error_text(ENOENT));
}

// ---- UTF-8 repair ----

TEST(Utf8Lossy, MaximalSubparts) {
    // One replacement stands for the longest start of a valid sequence: F0 9F 98 before "x" gives
    // one, and "x" is kept. A byte that fits nowhere gets its own: ED allows only 80 to 9F next,
    // so ED A0 80 gives three, and F4 allows at most 8F, so F4 90 80 80 gives four.
    struct Case {
        // std::string and not a plain pointer, because one case holds a NUL byte that would end a
        // C string early.
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated sequence: one
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong lead: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xF0\x9F\x98x", "\xEF\xBF\xBDx"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out);
        // Repair changes only invalid text, so an unchanged string doubles as the expected answer
        // for validity.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}
