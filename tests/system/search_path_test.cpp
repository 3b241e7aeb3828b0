// The start-up search path: the marker extraction and fixed folders as a pure function, and the
// login-shell probe against real shells and shells that fail or hang.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/test_support.h"
#include "util/process/search_path.h"

namespace brindlex {
namespace {

using test::ScopedEnv;
using test::TempDir;

// The ten fixed folders that do not depend on the home folder, in their order after entry 3.
std::string tail_after_home(const std::string& home) {
    // The argument must already end in its slash, because it is joined straight to
    // "Applications/...": "/home/u/" yields /home/u/Applications/KiCad/KiCad.app/Contents/MacOS,
    // entry 8 of the full list.
    return "/opt/homebrew/bin:/usr/local/bin:/Applications/KiCad/KiCad.app/Contents/MacOS:"
           "/Applications/KiCad.app/Contents/MacOS:" +
           home +
           "Applications/KiCad/KiCad.app/Contents/MacOS:"
           "/Applications/ChatGPT.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS:"
           "/Applications/Codex.app/Contents/Resources:/usr/bin:/bin:/usr/sbin:/sbin";
}

// Three folders under home and the eleven entries of tail_after_home() make fourteen. An empty
// argument leaves the home entries relative, such as .local/bin, which is what the "home unknown"
// case expects.
std::string fourteen(const std::string& home_slash) {
    return home_slash + ".local/bin:" + home_slash + ".claude/local:" + home_slash +
           ".cargo/bin:" + tail_after_home(home_slash);
}

TEST(SearchPath, BuildsFromTheShellOutputAndTheFixedFolders) {
    const std::string h = "/home/u";
    const std::string all = fourteen(h + "/");
    // In "__P__P__" the second marker would begin inside the first; the search has to resume after
    // the first one ends, so this counts as a single marker. The NUL case passes its length, 5 + 2
    // + 1 + 2 + 5 = 15, because a plain literal would end at the NUL and lose the closing marker.
    struct Case {
        const char* name;
        // No value stands for a probe that failed, an empty string for one that printed nothing;
        // both fall back to the fixed folders.
        std::optional<std::string> shell;
        // With "/" entry 8 becomes the same text as entry 6, so that case expects thirteen entries
        // instead of fourteen.
        std::string home;
        std::string expected;
    } cases[] = {
        {"probe failed", std::nullopt, h, all},
        {"no output", std::string(), h, all},
        {"no markers", std::string("/a:/b\n"), h, all},
        {"one marker", std::string("__P__/a:/b"), h, all},
        {"empty base", std::string("__P____P__"), h, all},
        {"overlapping markers", std::string("__P__P__"), h, all},
        {"noise around the markers", std::string("Welcome!\n__P__/a:/usr/bin__P__ more\n"), h,
         "/a:/usr/bin:/home/u/.local/bin:/home/u/.claude/local:/home/u/.cargo/bin:"
         "/opt/homebrew/bin:/usr/local/bin:/Applications/KiCad/KiCad.app/Contents/MacOS:"
         "/Applications/KiCad.app/Contents/MacOS:/home/u/Applications/KiCad/KiCad.app/Contents/MacOS:"
         "/Applications/ChatGPT.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS:"
         "/Applications/Codex.app/Contents/Resources:/bin:/usr/sbin:/sbin"},
        {"only the first two markers", std::string("__P__/a__P__/b__P__"), h, "/a:" + all},
        {"entries already present keep their place", std::string("__P__/sbin:/home/u/.cargo/bin:/x__P__"), h,
         "/sbin:/home/u/.cargo/bin:/x:/home/u/.local/bin:/home/u/.claude/local:"
         "/opt/homebrew/bin:/usr/local/bin:/Applications/KiCad/KiCad.app/Contents/MacOS:"
         "/Applications/KiCad.app/Contents/MacOS:/home/u/Applications/KiCad/KiCad.app/Contents/MacOS:"
         "/Applications/ChatGPT.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS:"
         "/Applications/Codex.app/Contents/Resources:/usr/bin:/bin:/usr/sbin"},
        {"equality is exact", std::string("__P__/usr/bin/:/BIN__P__"), h, "/usr/bin/:/BIN:" + all},
        {"empty pieces stay", std::string("__P__/a:__P__"), h, "/a::" + all},
        {"a NUL byte spoils the base", std::string("__P__/a\0/b__P__", 15), h, all},
        {"home /", std::nullopt, "/",
         "/.local/bin:/.claude/local:/.cargo/bin:/opt/homebrew/bin:/usr/local/bin:"
         "/Applications/KiCad/KiCad.app/Contents/MacOS:/Applications/KiCad.app/Contents/MacOS:"
         "/Applications/ChatGPT.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS:"
         "/Applications/Codex.app/Contents/Resources:/usr/bin:/bin:/usr/sbin:/sbin"},
        {"home unknown", std::nullopt, "", fourteen("")},
        {"home with a trailing slash", std::nullopt, "/home/u/", all},
        {"home not UTF-8", std::nullopt, "/home/\xFF", fourteen("/home/\xEF\xBF\xBD/")},
    };
    // Whole strings are compared, so a changed order, a lost entry or a stray colon fails the case
    // too.
    for (const auto& c : cases) EXPECT_EQ(build_search_path(c.shell, c.home), c.expected) << c.name;
}

// Compares whole pieces between colons, since a plain text search for /sbin would also hit
// /usr/sbin. Empty pieces count as entries: "/a::" splits into "/a", "" and "".
std::size_t count_entries(const std::string& path, const std::string& entry) {
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        auto colon = path.find(':', start);
        // Without a further colon the length is npos, so the last piece runs to the end of the
        // string and is compared before the loop returns.
        if (path.substr(start, colon == std::string::npos ? std::string::npos : colon - start) == entry) ++count;
        if (colon == std::string::npos) return count;
        // After a trailing colon this equals the string's size, which substr accepts, giving one
        // last empty piece.
        start = colon + 1;
    }
}

TEST(SearchPath, AddsNoFixedFolderTwice) {
    std::string path = build_search_path(std::string("__P__/usr/bin:/usr/bin:/q__P__"), "/");
    // The shell's own duplicates stay; nothing is added to them.
    EXPECT_EQ(count_entries(path, "/usr/bin"), 2u);
    // Entry 8 under home "/" is entry 6, already appended.
    EXPECT_EQ(count_entries(path, "/Applications/KiCad/KiCad.app/Contents/MacOS"), 1u);
    EXPECT_EQ(count_entries(path, "/sbin"), 1u);
    // 21 characters are 9 + 9 for the two /usr/bin entries with their colons and 3 for "/q:". The
    // last colon shows that the fixed folders are appended behind the shell's own list.
    EXPECT_EQ(path.substr(0, 21), "/usr/bin:/usr/bin:/q:");
}

TEST(SearchPath, LoginShellDefaultsToZsh) {
    {
        // Each override sits in its own block, so the three values of SHELL do not overlap.
        ScopedEnv shell("SHELL", std::nullopt);
        EXPECT_EQ(login_shell_program(), "/bin/zsh");
    }
    {
        // The byte 0xFF cannot occur in UTF-8. A shell name with such a byte is dropped for the
        // default, whereas a home folder is repaired with U+FFFD.
        ScopedEnv shell("SHELL", std::string("/bin/\xFF"));
        EXPECT_EQ(login_shell_program(), "/bin/zsh");
    }
    {
        ScopedEnv shell("SHELL", std::string("/bin/bash"));
        EXPECT_EQ(login_shell_program(), "/bin/bash");
    }
}

// A stand-in shell script in a temporary folder.
std::string write_shell(const TempDir& dir, const std::string& name, const std::string& body) {
    std::string path = dir / name;
    // The execute bit matters: the file is started as the program named by SHELL, and its first
    // line hands the body to /bin/sh.
    test::write_file(path, "#!/bin/sh\n" + body, 0755);
    return path;
}

TEST(SearchPath, ProbeHandsTheShellItsTwoArguments) {
    TempDir dir;
    // The script prints its argument count and both arguments separated by bars, so an extra,
    // missing or split argument changes the output. It then exits with 7 to show that a failing
    // status alone does not discard what was printed.
    ScopedEnv shell("SHELL", write_shell(dir, "echo-args", "printf '%s|%s|%s' \"$#\" \"$1\" \"$2\"\nexit 7\n"));
    auto output = probe_login_shell_path();
    // Reading an empty optional is undefined, so the test stops here if the probe gave nothing.
    ASSERT_TRUE(output);
    // The exit status is ignored; the second argument is the 29-character printf command.
    EXPECT_EQ(*output, "2|-ilc|printf '__P__%s__P__' \"$PATH\"");
    EXPECT_EQ(std::string(kPathProbeCommand).size(), 29u);
}

TEST(SearchPath, RealLoginShellGivesItsPath) {
    TempDir home;
    // The greeting lands in the output before the first marker and must be skipped. The export
    // replaces PATH instead of extending it, so the expected list starts with exactly these two
    // entries.
    test::write_file(home / ".bash_profile", "echo greetings from the profile\nexport PATH=/from/profile:/usr/bin\n");
    ScopedEnv shell("SHELL", std::string("/bin/bash"));
    // HOME serves twice: bash finds the profile through it, and the fixed folders under home are
    // built from it.
    ScopedEnv home_env("HOME", home.path());
    ScopedEnv inherited("PATH", std::string("/inherited/never/read:/usr/bin:/bin"));
    std::string path = compute_search_path();
    // The shell already supplied /usr/bin, so it keeps second place and is missing between the
    // Codex folder and /bin at the end.
    EXPECT_EQ(path, "/from/profile:/usr/bin:" + home.path() + "/.local/bin:" + home.path() +
                        "/.claude/local:" + home.path() +
                        "/.cargo/bin:/opt/homebrew/bin:/usr/local/bin:"
                        "/Applications/KiCad/KiCad.app/Contents/MacOS:/Applications/KiCad.app/Contents/MacOS:" +
                        home.path() +
                        "/Applications/KiCad/KiCad.app/Contents/MacOS:"
                        "/Applications/ChatGPT.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS:"
                        "/Applications/Codex.app/Contents/Resources:/bin:/usr/sbin:/sbin");
}

// The first script falls back because its output holds one marker; its exit status is not what
// decides, as the argument test above shows.
TEST(SearchPath, FailingMissingAndHangingShellsGiveTheFourteenFolders) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string shell;
    } cases[] = {
        {"fails", write_shell(dir, "fails", "echo '__P__/half' ; exit 1\n")},
        {"missing", dir / "no-such-shell"},
        {"not executable",
         [&] {
             // The content would be a valid answer if it ran, so the missing execute bit is the
             // reason for the fallback. The lambda is called on the spot, so the file exists
             // before the loop starts.
             test::write_file(dir / "plain", "#!/bin/sh\necho __P__/x__P__\n", 0644);
             return dir / "plain";
         }()},
        // prints a full answer but never ends: a run past its limit counts as failed
        {"hangs", write_shell(dir, "hangs", "printf '__P__/late__P__'\nexec sleep 30\n")},
    };
    ScopedEnv home("HOME", std::string("/home/u"));
    for (const auto& c : cases) {
        ScopedEnv shell("SHELL", c.shell);
        auto started = std::chrono::steady_clock::now();
        std::string path = compute_search_path();
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(path, fourteen("/home/u/")) << c.name;
        // The bound lies far below the script's 30 seconds of sleep, so passing means the hanging
        // shell was cut off, not waited for.
        EXPECT_LT(took, std::chrono::milliseconds(5000)) << c.name;
    }
}

TEST(SearchPath, SetSearchPathSetsPathForChildren) {
    ScopedEnv saved("PATH", std::nullopt);
    set_search_path("/only/here:/bin");
    // The shell is named by its full path, so starting it does not depend on the PATH under test.
    // printf %s adds no newline, which lets the output be compared exactly.
    auto result = test::run_process({"/bin/sh", "-c", "printf %s \"$PATH\""});
    EXPECT_EQ(result.out, "/only/here:/bin");
}

TEST(SearchPath, WhileThePathIsPendingOnlyCommandsThatMayStartAProgramWaitForIt) {
    ScopedEnv saved("PATH", std::string("/before"));
    // The promise plays the part of the probe: the test decides when the result arrives.
    std::promise<std::string> found;
    PendingSearchPath pending(found.get_future());
    // The page's storage reads go ahead with nothing set (a wait here would never end).
    for (const char* command : {"store_read", "home_dir", "store_read_latest", "store_write"}) {
        pending.before(command);
        EXPECT_STREQ(std::getenv("PATH"), "/before") << command;
    }
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        found.set_value("/from/the/shell:/bin");
    });
    auto started = std::chrono::steady_clock::now();
    pending.before("env_check");
    // The bound is 90 and not 100 because the thread may begin its sleep before the clock is read,
    // which makes the measured wait slightly shorter than the sleep.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(90));
    EXPECT_STREQ(std::getenv("PATH"), "/from/the/shell:/bin");
    // The thread holds a reference to the promise and must be finished before the promise goes out
    // of scope; destroying an unjoined std::thread would also end the process.
    later.join();
    // Set once: what changes PATH afterwards is not undone by later commands or the probe's end.
    ::setenv("PATH", "/changed", 1);
    pending.before("git_status");
    // The result was already applied during env_check, so settling again must neither block nor
    // set PATH a second time.
    pending.settle();
    EXPECT_STREQ(std::getenv("PATH"), "/changed");
}

TEST(SearchPath, TheProbesEndSetsThePathWithoutAnyCommand) {
    ScopedEnv saved("PATH", std::string("/before"));
    std::promise<std::string> found;
    PendingSearchPath pending(found.get_future());
    // The value is in place before settle() is called, so the call returns without another thread
    // having to deliver it.
    found.set_value("/from/the/shell");
    pending.settle();
    EXPECT_STREQ(std::getenv("PATH"), "/from/the/shell");
}

}  // namespace
}  // namespace brindlex
