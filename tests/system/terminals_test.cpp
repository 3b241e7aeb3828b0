// Terminal sessions against real pseudo-terminals: fake login shells that report what they
// were given, real `bash -l` and `zsh -l`, temp folders, and the event sink captured.
#include "pty/terminals.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "lib/command.h"
#include "lib/dispatch.h"
#include "agent/run/agent_run.h"
#include "app/registries.h"
#include "lib/events.h"
#include "platform/main_loop.h"
#include "platform/process_session.h"
#include "pty/pty_session.h"
#include "support/test_support.h"

namespace brindlex {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

// Collects six bits per character and emits a byte whenever at least eight are waiting. For
// "TWE=", T and W give 12 bits, of which the top eight are 77 ('M') with four left over; E brings
// the count to ten and yields 97 ('a'). Padding ends the loop, and characters outside the alphabet
// are skipped. The upper bits of value are never cleared: they shift out of the unsigned or fall
// to the 0xff mask.
std::string decode_base64(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        auto index = alphabet.find(c);
        if (index == std::string::npos) continue;
        value = (value << 6) | static_cast<unsigned>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xff));
        }
    }
    return out;
}

// What the sessions emitted, per id; optionally acknowledging every read at once, as the
// interface does from xterm's write callbacks. The record is shared with the sink: a reader
// thread may still be inside it when the test ends.
class Events {
  public:
    // The sink holds its own references to the state and the registry, so it never reaches back
    // into this object. With acknowledge false nothing is confirmed on its own, and the test has
    // to call acknowledge_terminal itself.
    explicit Events(Ptys ptys, bool acknowledge = true) : state_(std::make_shared<State>()) {
        set_event_sink(
            [state = state_, ptys = std::move(ptys), acknowledge](std::string_view name, std::string payload) {
                std::string id;
                std::string bytes;
                if (name == "pty://data") {
                    auto json = nlohmann::json::parse(payload);
                    id = json["id"].get<std::string>();
                    std::string data = json["data"].get<std::string>();
                    bytes = decode_base64(data);
                    // The lock covers just the updates in this block and is released before the
                    // acknowledgement below, so acknowledge_terminal never runs with the record
                    // locked.
                    std::lock_guard guard(state->lock);
                    // Measures the base64 text as sent, not the decoded bytes, so the limit on the
                    // size of an event can be checked separately from the limit on a read.
                    state->largest_event = std::max(state->largest_event, data.size());
                    state->reads[id].push_back(bytes);
                    state->output[id] += bytes;
                    state->order[id].push_back("data");
                } else if (name == "pty://exit") {
                    id = nlohmann::json::parse(payload).get<std::string>();
                    std::lock_guard guard(state->lock);
                    ++state->exits[id];
                    state->order[id].push_back("exit");
                }
                state->changed.notify_all();
                // The count is in decoded bytes, as read from the terminal, not in base64
                // characters. For exit events bytes is still empty, so they acknowledge nothing.
                if (acknowledge && !bytes.empty()) acknowledge_terminal(ptys, id, bytes.size());
            });
    }
    ~Events() { set_event_sink(nullptr); }
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // Indexing the map creates an empty entry for an id that has sent nothing yet, so polling
    // before the first event gives an empty string instead of an error. The same holds for the
    // other lookups by id.
    std::string output(const std::string& id) {
        std::lock_guard guard(state_->lock);
        return state_->output[id];
    }
    // The length alone, for waits on megabytes of output: a copy per event would hold the lock
    // the reader needs and keep the main loop from draining input for most of the time.
    std::size_t output_size(const std::string& id) {
        std::lock_guard guard(state_->lock);
        return state_->output[id].size();
    }
    std::vector<std::string> reads(const std::string& id) {
        std::lock_guard guard(state_->lock);
        return state_->reads[id];
    }
    std::vector<std::string> order(const std::string& id) {
        std::lock_guard guard(state_->lock);
        return state_->order[id];
    }
    int exits(const std::string& id) {
        std::lock_guard guard(state_->lock);
        return state_->exits[id];
    }
    std::size_t largest_event() {
        std::lock_guard guard(state_->lock);
        return state_->largest_event;
    }
    // Waits (turning the main loop, where queued input drains) until the condition holds.
    template <typename Condition>
    bool wait(Condition condition, std::chrono::milliseconds at_most = 10s) {
        // The condition is called without the state's lock, because conditions use output(),
        // exits() and the like, which take that non-recursive mutex themselves. It runs on the
        // calling thread, again and again, so it may also do work such as acknowledging.
        auto deadline = std::chrono::steady_clock::now() + at_most;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            // Runs everything that is ready without blocking. Without this turn, queued terminal
            // input and GLib timers would stand still while a test waits.
            while (platform::iterate_main_loop(false)) {}
            std::unique_lock guard(state_->lock);
            // The short limit matters because some conditions depend on things that send no event,
            // such as a process ending or a timer firing. It also bounds the delay when a
            // notification arrives between the check and this wait.
            state_->changed.wait_for(guard, 5ms);
        }
        // One last check, so that a condition that came true during the final pause still counts.
        return condition();
    }
    bool wait_for_text(const std::string& id, const std::string& text, std::chrono::milliseconds at_most = 10s) {
        return wait([&] { return output(id).find(text) != std::string::npos; }, at_most);
    }
    bool wait_for_exit(const std::string& id, std::chrono::milliseconds at_most = 10s) {
        return wait([&] { return exits(id) > 0; }, at_most);
    }

  private:
    // Written by the sink on whichever thread emits, and read by the test, so each access goes
    // through lock. The order lists hold "data" and "exit" per id in order of arrival, which shows
    // whether anything came after the exit.
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::map<std::string, std::string> output;
        std::map<std::string, std::vector<std::string>> reads;
        std::map<std::string, std::vector<std::string>> order;
        std::map<std::string, int> exits;
        std::size_t largest_event = 0;
    };
    std::shared_ptr<State> state_;
};

Ptys new_ptys() { return new_shared_map<std::shared_ptr<PtySession>>(); }


// A fake login shell (a /bin/sh script in a temp folder, made the SHELL), a registry and the
// captured events: what most tests start from.
struct FakeShell {
    // The order of the members matters. The script is written into dir before SHELL is set to it,
    // and events needs ptys. Destruction runs backwards: the sink is removed first and the folder
    // last. Tests also unpack these four by position with a structured binding, so adding or
    // reordering members means changing those lines.
    TempDir dir;
    ScopedEnv env;
    Ptys ptys;
    Events events;
    explicit FakeShell(const std::string& script, bool acknowledge = true)
        : env("SHELL", written(dir, script)), ptys(new_ptys()), events(ptys, acknowledge) {}

  private:
    // Writes the script and returns its path in one expression, so that the file exists by the
    // time the member initialiser sets SHELL.
    static std::string written(const TempDir& dir, const std::string& script) {
        test::write_script(dir / "shell", script);
        return dir / "shell";
    }
};

// The argument order differs from that of TerminalStart, which has the size before the command;
// here the size comes last so that it can be left out.
TerminalStart terminal(const std::string& id, const std::string& cwd, std::optional<std::string> command = std::nullopt,
                       std::uint16_t cols = 80, std::uint16_t rows = 24) {
    return TerminalStart{id, cwd, cols, rows, std::move(command)};
}

// Gives null for an id that is not registered. A returned pointer keeps the session object alive
// even after it leaves the map, so tests that go on to kill the terminal keep just the pid and
// drop the pointer first.
std::shared_ptr<PtySession> session_of(const Ptys& ptys, const std::string& id) {
    std::lock_guard guard(ptys->lock);
    auto it = ptys->map.find(id);
    return it == ptys->map.end() ? nullptr : it->second;
}

// Polls, because processes that were sent a signal disappear some time later. The shell's pid
// stands for the whole terminal session, so jobs it started count too.
bool no_session_processes(pid_t shell, std::chrono::milliseconds at_most = 3s) {
    auto deadline = std::chrono::steady_clock::now() + at_most;
    while (std::chrono::steady_clock::now() < deadline) {
        if (platform::session_processes(shell).empty()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return platform::session_processes(shell).empty();
}

// A fake login shell: prints its arguments, the terminal's size and the environment it got.
const char* kReportingShell =
    "printf 'ARGS'; for a in \"$@\"; do printf '|%s' \"$a\"; done; printf '\\n'\n"
    "printf 'SIZE %s\\n' \"$(stty size)\"\n"
    "printf 'TERM=%s COLORTERM=%s TERM_PROGRAM=%s\\n' \"$TERM\" \"$COLORTERM\" \"$TERM_PROGRAM\"\n"
    "printf 'NO_COLOR=%s\\n' \"${NO_COLOR-unset}\"\n"
    "printf 'PATH=%s\\n' \"$PATH\"\n"
    "printf 'PWD=%s\\n' \"$(pwd -P)\"\n"
    "printf 'END\\n'";

// Starts the reporting shell once per case and looks for its lines in the captured output. The
// variables set here to NO_COLOR=1, TERM=dumb and another TERM_PROGRAM must not reach the shell,
// while PATH must arrive unchanged.
TEST(TerminalSpawn, TheShellGetsItsArgumentsSizeAndEnvironment) {
    TempDir dir;
    test::write_script(dir / "shell", kReportingShell);
    ScopedEnv shell("SHELL", dir / "shell");
    ScopedEnv no_color("NO_COLOR", "1");
    ScopedEnv term("TERM", "dumb");
    ScopedEnv term_program("TERM_PROGRAM", "Elsewhere");
    const std::string path = std::getenv("PATH");
    // The script prints `pwd -P`, which resolves symbolic links, so the expected folder has to be
    // resolved as well or a linked temp folder would fail the comparison.
    const std::string folder = std::filesystem::canonical(dir.path()).string();

    struct Case {
        const char* name;
        std::optional<std::string> command;
        std::uint16_t cols, rows;
        const char* args;
        const char* size;
        bool command_session;
    };
    // stty prints rows before columns, so 120 by 40 reads "40 120". Sizes below 10 columns or 2
    // rows are raised to that floor: both 0 by 0 and 5 by 1 give "2 10". A blank command, even one
    // with a wide U+3000 space, starts a plain login shell yet still counts as a command session;
    // any other command is passed on with its spaces kept.
    const Case cases[] = {
        {"no command, 0 by 0", std::nullopt, 0, 0, "ARGS|-l", "SIZE 2 10", false},
        {"blank command", std::string(" \t\u3000 "), 120, 40, "ARGS|-l", "SIZE 40 120", true},
        {"empty command", std::string(""), 5, 1, "ARGS|-l", "SIZE 2 10", true},
        {"npm run dev", std::string("npm run dev"), 80, 24, "ARGS|-l|-i|-c|npm run dev", "SIZE 24 80", true},
        {"untrimmed command", std::string(" ls "), 80, 24, "ARGS|-l|-i|-c| ls ", "SIZE 24 80", true},
    };
    auto ptys = new_ptys();
    Events events(ptys);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = "spawn-" + std::to_string(n++);
        auto started = spawn_terminal(ptys, terminal(id, dir.path(), c.command, c.cols, c.rows));
        ASSERT_TRUE(started.ok()) << started.message();
        // The script is short and may already have ended and left the registry, so the flag is
        // checked just when the session is still there.
        if (auto session = session_of(ptys, id)) EXPECT_EQ(session->started_with_command, c.command_session);
        ASSERT_TRUE(events.wait_for_exit(id));
        std::string out = events.output(id);
        // The terminal turns the script's newline into CR LF. Including it in the search pins the
        // end of the argument list: "ARGS|-l" followed by "|-i" would not match.
        EXPECT_NE(out.find(std::string(c.args) + "\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string(c.size) + "\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find("TERM=xterm-256color COLORTERM=truecolor TERM_PROGRAM=Brindlex"), std::string::npos) << out;
        // The script's ${NO_COLOR-unset} prints "unset" for a missing variable but nothing for an
        // empty one, so this shows that the variable was removed and not just blanked.
        EXPECT_NE(out.find("NO_COLOR=unset"), std::string::npos) << out;
        EXPECT_NE(out.find("PATH=" + path + "\r\n"), std::string::npos) << out;
        EXPECT_NE(out.find("PWD=" + folder + "\r\n"), std::string::npos) << out;
        // Checked straight after the exit event, so the session has to leave the registry before
        // that event is sent.
        EXPECT_EQ(session_of(ptys, id), nullptr) << "the ended session stays registered";
    }
}

TEST(TerminalSpawn, WithoutShellTheAccountsShellIsGivenAndZshIsStarted) {
    TempDir dir;
    ScopedEnv shell("SHELL", std::nullopt);
    // Points zsh at the temp folder for its per-user start files, so the account's own
    // configuration cannot change the output.
    ScopedEnv zdotdir("ZDOTDIR", dir.path());
    test::write_file(dir / ".zshrc", "");
    auto ptys = new_ptys();
    Events events(ptys);
    // $0 shows which shell was started, and ${SHELL:+set} prints "set" only when SHELL is present
    // and not empty. Together they show that the child gets a SHELL although the parent has none.
    ASSERT_TRUE(
        spawn_terminal(ptys, terminal("z", dir.path(), std::string("echo \"SH=$0 SHELL=${SHELL:+set}\""))).ok());
    ASSERT_TRUE(events.wait_for_exit("z"));
    EXPECT_NE(events.output("z").find("SH=/bin/zsh SHELL=set"), std::string::npos) << events.output("z");
}

TEST(TerminalSpawn, BadInputFailsWithAClearTextAndRegistersNothing) {
    FakeShell fake("exit 0");
    auto& [dir, env, ptys, events] = fake;
    test::write_file(dir / "file", "x");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    struct Case {
        TerminalStart start;
        std::string text;
    };
    // The message must repeat the folder as the caller wrote it, so the path has a ".." in it that
    // a normalised path would lose.
    const std::string missing = dir / "gone/../gone";
    // A missing path, a plain file and a dangling link all get the same text. The last two strings
    // are built with explicit lengths, 5 and 7, because construction from a plain literal would
    // stop at the NUL and the check would never see it.
    const Case cases[] = {
        {terminal("a", missing), "The terminal folder no longer exists: " + missing},
        {terminal("b", dir / "file"), "The terminal folder no longer exists: " + dir / "file"},
        {terminal("c", dir / "dangling"), "The terminal folder no longer exists: " + dir / "dangling"},
        {terminal("d", dir.path() + std::string("\0/etc", 5)), "The terminal folder name contains a NUL character"},
        {terminal("e", dir.path(), std::string("ls\0 -la", 7)), "The terminal command contains a NUL character"},
    };
    for (const auto& c : cases) {
        auto started = spawn_terminal(ptys, c.start);
        ASSERT_FALSE(started.ok()) << c.text;
        EXPECT_EQ(started.message(), c.text);
    }
    EXPECT_TRUE(ptys->map.empty());
}

// Covers two ways for the start to fail: no file at the path (error 2), and a file whose mode 0644
// lacks the execute bit (error 13). The failure has to come back from spawn_terminal itself, with
// nothing left in the registry.
TEST(TerminalSpawn, AnUnstartableShellGivesTheSystemsErrorText) {
    TempDir dir;
    ScopedEnv shell("SHELL", "/bin/no-such-shell");
    auto ptys = new_ptys();
    auto started = spawn_terminal(ptys, terminal("x", dir.path()));
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.message(), "No such file or directory (os error 2)");
    EXPECT_TRUE(ptys->map.empty());
    test::write_file(dir / "not-executable", "#!/bin/sh\n", 0644);
    ScopedEnv other("SHELL", dir / "not-executable");
    started = spawn_terminal(ptys, terminal("y", dir.path()));
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.message(), "Permission denied (os error 13)");
}

// Through the dispatcher, as the interface calls: numbers outside 0..65535 are refused by the
// argument decoding, and every other command answers null for ids without a session.
TEST(TerminalCommands, ArgumentTextsAndUnknownIds) {
    test::use_registered_registries();
    TaskPool pool;
    Dispatcher dispatcher(test::all_commands(), pool);
    // Sends one call through the dispatcher and returns its result. The reply is expected by the
    // time dispatch returns, since nothing here waits for it.
    auto call = [&](const std::string& name, nlohmann::json args) {
        std::optional<Reply> got;
        ReplyChannel channel(name, [&](Reply reply) { got = std::move(reply); });
        EXPECT_TRUE(dispatcher.dispatch(CommandCall{name, args, "main"}, channel));
        EXPECT_TRUE(got.has_value());
        return std::move(got->result);
    };
    // 65536 is one above the largest 16-bit value, and the -1 below is one under the smallest.
    auto refused = call("pty_spawn", {{"id", "t"}, {"cwd", "/"}, {"cols", 65536}, {"rows", 24}});
    ASSERT_FALSE(refused.ok());
    // rfind with position 0 tests for a prefix. The rest of the text is left open here, while the
    // missing-key message below is compared in full.
    EXPECT_EQ(refused.message().rfind("invalid args `cols` for command `pty_spawn`: ", 0), 0u) << refused.message();
    refused = call("pty_resize", {{"id", "t"}, {"cols", 80}, {"rows", -1}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message().rfind("invalid args `rows` for command `pty_resize`: ", 0), 0u) << refused.message();
    refused = call("pty_ack", {{"id", "t"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(),
              "invalid args `bytes` for command `pty_ack`: command pty_ack missing required key bytes");

    // These ids were never spawned. The interface may still send such calls for a terminal that
    // has just ended, so each has to succeed with null and not report an error.
    for (auto [name, args] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"pty_write", {{"id", "never"}, {"data", "ls\r"}}},
             {"pty_resize", {{"id", "never"}, {"cols", 100}, {"rows", 30}}},
             {"pty_kill", {{"id", "never"}}},
             {"pty_ack", {{"id", "never"}, {"bytes", 4096}}}}) {
        auto answer = call(name, args);
        ASSERT_TRUE(answer.ok()) << name << ": " << answer.message();
        EXPECT_EQ(std::get<JsonText>(*answer).text, "null") << name;
    }
}

// Raw mode stops the terminal from rewriting newlines, so the bytes can be compared exactly. The
// random content covers the full byte range, including NUL and control characters, and the fixed
// seed makes each run the same.
TEST(TerminalOutput, LargeOutputArrivesUnchangedInReadsOfAtMost16KiB) {
    FakeShell fake("stty raw -echo; cat blob; sleep 0.2");
    auto& [dir, env, ptys, events] = fake;
    std::string bytes(40000, '\0');
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<char>(random() & 0xff);
    test::write_file(dir / "blob", bytes);
    ASSERT_TRUE(spawn_terminal(ptys, terminal("big", dir.path())).ok());
    ASSERT_TRUE(events.wait_for_exit("big"));
    EXPECT_EQ(events.output("big"), bytes);
    auto reads = events.reads("big");
    // At most 16384 bytes fit in one read, so two reads carry 32768 and 40000 bytes need at least
    // three.
    EXPECT_GE(reads.size(), 3u);
    for (const auto& read : reads) EXPECT_LE(read.size(), kPtyReadSize);
    // 16384 bytes make 5462 groups of three, the last one padded, and each group becomes four
    // characters: 5462 * 4 = 21848.
    EXPECT_LE(events.largest_event(), 21848u);
    auto order = events.order("big");
    ASSERT_FALSE(order.empty());
    // Nothing may follow the exit event, and it comes once; the interface could otherwise get data
    // for a terminal it has already closed.
    EXPECT_EQ(order.back(), "exit");
    EXPECT_EQ(std::count(order.begin(), order.end(), "exit"), 1);
}

// 8 MiB of printable text with a running count, so order and loss both show.
std::string paste_text(std::size_t size) {
    std::string text;
    text.reserve(size + 16);
    for (std::size_t line = 0; text.size() < size; ++line)
        text += std::to_string(line) + "abcdefghijklmnopqrstuvwxyz\n";
    // The last line usually runs past the size, so it is cut. For size 100, four lines of 28 bytes
    // make 112, and the final 12 are dropped.
    text.resize(size);
    return text;
}

TEST(TerminalWrite, A8MiBPasteToCatReturnsAtOnceAndEveryByteComesBackInOrder) {
    FakeShell fake("stty raw -echo -iexten; printf R; exec cat");
    auto& [dir, env, ptys, events] = fake;
    ASSERT_TRUE(spawn_terminal(ptys, terminal("cat", dir.path())).ok());
    // The terminal is raw and silent once the shell says so.
    ASSERT_TRUE(events.wait_for_text("cat", "R"));
    const std::string paste = paste_text(8u << 20);
    // Times the write call alone. It must queue the paste and return; the queue then drains while
    // events.wait below turns the main loop.
    auto before = std::chrono::steady_clock::now();
    auto wrote = write_terminal(ptys, "cat", paste);
    auto took = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(wrote.ok()) << wrote.message();
    EXPECT_LT(took, 200ms * test::kSanitizerSlowdown) << "the write waited for the terminal";
    // The extra byte is the "R" that the shell printed before cat took over.
    ASSERT_TRUE(events.wait([&] { return events.output_size("cat") >= paste.size() + 1; }, 30s))
        << events.output_size("cat");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 8 MiB.
    EXPECT_TRUE(events.output("cat") == "R" + paste) << "the echoed bytes differ from the paste";
    ASSERT_TRUE(kill_terminal(ptys, "cat").ok());
    EXPECT_TRUE(events.wait_for_exit("cat"));
}

// sleep never reads its input, so the terminal's buffer fills and stays full. The rest of the 8
// MiB has to stay queued without holding up the timer, which shares the main loop with the
// draining.
TEST(TerminalWrite, AProgramThatDoesNotReadNeverBlocksTheMainLoop) {
    FakeShell fake("exec sleep 100");
    auto& [dir, env, ptys, events] = fake;
    ASSERT_TRUE(spawn_terminal(ptys, terminal("sleeper", dir.path())).ok());
    int fired = 0;
    guint timer = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            ++*static_cast<int*>(data);
            return G_SOURCE_CONTINUE;
        },
        &fired);
    // Only the writes are timed: making 8 MiB of text is not the terminal's work.
    const std::string paste = paste_text(2u << 20);
    auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(write_terminal(ptys, "sleeper", paste).ok());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms * test::kSanitizerSlowdown);
    // The result is not needed, because the check on fired below gives the verdict. Five ticks of
    // 20 ms need about 100 ms, so 3 s leaves plenty of room.
    events.wait([&] { return fired >= 5; }, 3s);
    EXPECT_GE(fired, 5) << "the main loop's timer stopped while the terminal was full";
    // The timer holds a pointer to the local variable fired, so it must be gone before this
    // function returns.
    g_source_remove(timer);
    auto session = session_of(ptys, "sleeper");
    ASSERT_TRUE(session);
    // The pid is read while the session is still registered, since the kill removes it. The
    // pointer is then dropped so that the test does not keep the session alive.
    pid_t pid = session->child.pid();
    session.reset();
    ASSERT_TRUE(kill_terminal(ptys, "sleeper").ok());
    EXPECT_TRUE(events.wait_for_exit("sleeper"));
    // The exit event comes when the terminal's last holder closes it, which a dying process
    // does before it is gone: under load the rest of its end can take a moment.
    EXPECT_TRUE(events.wait([&] { return test::process_gone(pid); }, 3s));
}

TEST(TerminalFlow, WithoutAcknowledgementsTheProgramWaitsAndNothingIsLost) {
    FakeShell fake("stty raw -echo; cat blob; printf DONE", false);
    auto& [dir, env, ptys, events] = fake;
    const std::string blob = paste_text(6u << 20);
    test::write_file(dir / "blob", blob);
    ASSERT_TRUE(spawn_terminal(ptys, terminal("flow", dir.path())).ok());
    // Waits until more than the window has arrived. With nothing acknowledged, the reader should
    // stop right there.
    ASSERT_TRUE(events.wait([&] { return events.output_size("flow") > PtyFlow::kWindow; }));
    // Gives a reader that ignores the window time to run on, which the size check below would then
    // notice.
    std::this_thread::sleep_for(500ms);
    std::size_t held = events.output_size("flow");
    // The reader may start one more read while it is still within the window, so the total can
    // pass it by up to a single read.
    EXPECT_LE(held, PtyFlow::kWindow + kPtyReadSize) << "the reader went on past the window";
    EXPECT_EQ(events.exits("flow"), 0);
    auto session = session_of(ptys, "flow");
    ASSERT_TRUE(session) << "the session ended while its output was held back";
    pid_t pid = session->child.pid();
    session.reset();
    // The script's cat is stuck writing to a full terminal, so its processes must still be there:
    // held-back output makes the program wait and does not end it.
    EXPECT_FALSE(platform::session_processes(pid).empty()) << "the program did not wait";

    // Released: acknowledge as the output arrives.
    std::size_t acked = 0;
    // The condition also does the releasing. It acknowledges just what is new since the last
    // round: with 5000 bytes and then 9000 received, it sends 5000 and then 4000. The first round
    // covers everything held so far, which sets the reader going again.
    ASSERT_TRUE(events.wait(
        [&] {
            std::size_t have = events.output_size("flow");
            if (have > acked) {
                acknowledge_terminal(ptys, "flow", have - acked);
                acked = have;
            }
            return events.exits("flow") > 0;
        },
        30s));
    EXPECT_TRUE(events.output("flow") == blob + "DONE") << events.output_size("flow") << " of " << blob.size() + 4;
}

TEST(TerminalExit, AShellsOwnExitComesAfterItsLastDataAndEndsTheSession) {
    FakeShell fake("printf 'last words'; exit 3");
    auto& [dir, env, ptys, events] = fake;
    ASSERT_TRUE(spawn_terminal(ptys, terminal("own", dir.path())).ok());
    ASSERT_TRUE(events.wait_for_exit("own"));
    EXPECT_EQ(events.output("own"), "last words");
    EXPECT_EQ(events.order("own").back(), "exit");
    EXPECT_EQ(session_of(ptys, "own"), nullptr);
    // Writing to an id whose session has ended is accepted and does nothing, so a keystroke that
    // crosses with the exit causes no error.
    auto wrote = write_terminal(ptys, "own", "ls\r");
    EXPECT_TRUE(wrote.ok());
}

// The second spawn replaces the first under the same id while the first shell still runs. When
// that shell ends, its reader may remove the entry only if it is still its own.
TEST(TerminalExit, ASecondSpawnUnderALiveIdStaysWhenTheFirstShellEnds) {
    TempDir dir;
    test::write_script(dir / "first", "sleep 0.5; exit 0");
    test::write_script(dir / "second", "stty -echo; while read line; do echo \"got $line\"; done");
    auto ptys = new_ptys();
    Events events(ptys);
    {
        // SHELL is read when the terminal is spawned, so setting it for the length of this block
        // is enough to give the two spawns different scripts.
        ScopedEnv shell("SHELL", dir / "first");
        ASSERT_TRUE(spawn_terminal(ptys, terminal("same", dir.path())).ok());
    }
    {
        ScopedEnv shell("SHELL", dir / "second");
        ASSERT_TRUE(spawn_terminal(ptys, terminal("same", dir.path())).ok());
    }
    // This exit belongs to the first shell, which ends after half a second; the second loops on
    // its input until it is killed.
    ASSERT_TRUE(events.wait_for_exit("same"));
    ASSERT_NE(session_of(ptys, "same"), nullptr) << "the first reader removed the newer session";
    std::this_thread::sleep_for(200ms);
    // The terminal turns the carriage return into a newline, which completes the line for `read`.
    // The reply comes from the second script, so input goes to the newer session.
    ASSERT_TRUE(write_terminal(ptys, "same", "hello\r").ok());
    EXPECT_TRUE(events.wait_for_text("same", "got hello"));
    ASSERT_TRUE(kill_terminal(ptys, "same").ok());
}

// With HUP ignored in the shell, and through it in its sleep, a hang-up alone ends nothing. The
// kill has to go on to a stronger signal after a grace period.
TEST(TerminalKill, AShellThatIgnoresHangUpStillEnds) {
    FakeShell fake("trap '' HUP; echo ready; while :; do sleep 1; done");
    auto& [dir, env, ptys, events] = fake;
    ASSERT_TRUE(spawn_terminal(ptys, terminal("stubborn", dir.path())).ok());
    ASSERT_TRUE(events.wait_for_text("stubborn", "ready"));
    pid_t pid = session_of(ptys, "stubborn")->child.pid();
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(kill_terminal(ptys, "stubborn").ok());
    // The grace period must pass on another thread: the caller gets control back at once, with the
    // id already out of the registry.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 50ms) << "the grace wait ran on the caller";
    EXPECT_EQ(session_of(ptys, "stubborn"), nullptr);
    ASSERT_TRUE(events.wait_for_exit("stubborn", 3s));
    EXPECT_EQ(events.exits("stubborn"), 1);
    EXPECT_TRUE(no_session_processes(pid));
    // A second kill of the ended id does nothing.
    EXPECT_TRUE(kill_terminal(ptys, "stubborn").ok());
}

// A command session (a preview): its foreground job gets SIGTERM first, then the shell ends.
TEST(TerminalKill, ACommandSessionsForegroundJobGetsTerm) {
    TempDir dir;
    ScopedEnv shell("SHELL", "/bin/bash");
    auto ptys = new_ptys();
    Events events(ptys);
    std::string marker = dir / "term";
    // The job ignores HUP and creates the marker on TERM, so the marker can come from nothing but
    // a SIGTERM. A shell runs a trap once its current command has finished, so the short sleep
    // keeps the reaction quick.
    std::string command =
        "sh -c 'trap \"touch " + marker + "; exit 0\" TERM; trap \"\" HUP; echo serving; while :; do sleep 0.05; done'";
    ASSERT_TRUE(spawn_terminal(ptys, terminal("preview", dir.path(), command)).ok());
    ASSERT_TRUE(events.wait_for_text("preview", "serving"));
    pid_t pid = session_of(ptys, "preview")->child.pid();
    ASSERT_TRUE(kill_terminal(ptys, "preview").ok());
    ASSERT_TRUE(events.wait_for_exit("preview", 3s));
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the foreground job got no SIGTERM";
    EXPECT_TRUE(no_session_processes(pid));
}

// Real login shells with jobs that outlive a plain hang-up: a background job, a nohup job and
// vim in the foreground. However the terminal ends, nothing of its session is left.
TEST(TerminalLeftovers, NoProcessOfTheTerminalsSessionOutlivesIt) {
    enum class End { AppExit, Kill, ShellsOwnEnd };
    struct Case {
        const char* shell;
        End end;
    };
    // Each way of ending is run with both shells, because bash and zsh treat their background jobs
    // differently when they exit.
    const Case cases[] = {{"/bin/bash", End::AppExit},      {"/usr/bin/zsh", End::AppExit},
                          {"/bin/bash", End::Kill},         {"/usr/bin/zsh", End::Kill},
                          {"/bin/bash", End::ShellsOwnEnd}, {"/usr/bin/zsh", End::ShellsOwnEnd}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shell) + " end " + std::to_string(static_cast<int>(c.end)));
        TempDir dir;
        // Start files of our own in the temp folder, with HOME and ZDOTDIR pointing there, keep
        // the account's configuration out and the prompt plain.
        test::write_file(dir / ".zshrc", "PS1='%% '\n");
        test::write_file(dir / ".bash_profile", "PS1='$ '\n");
        ScopedEnv home("HOME", dir.path());
        ScopedEnv zdotdir("ZDOTDIR", dir.path());
        ScopedEnv shell("SHELL", c.shell);
        auto ptys = new_ptys();
        Events events(ptys);
        std::string id = "jobs-" + std::to_string(n++);
        ASSERT_TRUE(spawn_terminal(ptys, terminal(id, dir.path())).ok());
        pid_t pid = session_of(ptys, id)->child.pid();
        ASSERT_TRUE(write_terminal(ptys, id, "sleep 1000 &\r").ok());
        ASSERT_TRUE(write_terminal(ptys, id, "nohup sleep 1001 >/dev/null 2>&1 &\r").ok());
        // An ignored signal stays ignored across exec, so this sleep survives a hang-up just as
        // the nohup one does.
        ASSERT_TRUE(write_terminal(ptys, id, "(trap '' HUP; exec sleep 1002) &\r").ok());
        // The shell and its three jobs, then vim in the foreground (or the shell's own end).
        ASSERT_TRUE(events.wait([&] { return platform::session_processes(pid).size() >= 4; }, 5s))
            << platform::session_processes(pid).size();
        if (c.end == End::ShellsOwnEnd) {
            // SIGKILL gives the shell no chance to hang up its jobs, so cleaning up after it falls
            // to the terminal code.
            ASSERT_TRUE(write_terminal(ptys, id, "kill -KILL $$\r").ok());
        } else {
            ASSERT_TRUE(write_terminal(ptys, id, "vim -u NONE -N\r").ok());
            ASSERT_TRUE(events.wait([&] { return platform::session_processes(pid).size() >= 5; }, 5s))
                << platform::session_processes(pid).size();
        }
        switch (c.end) {
            case End::AppExit: {
                // The job and agent registries are empty, so the clean-up has only the terminals
                // to deal with.
                JobsMap jobs;
                auto agents = new_shared_map<AgentRun>();
                clean_up_registries(jobs, *agents, *ptys);
                break;
            }
            case End::Kill:
                ASSERT_TRUE(kill_terminal(ptys, id).ok());
                break;
            case End::ShellsOwnEnd:
                break;
        }
        EXPECT_TRUE(no_session_processes(pid)) << platform::session_processes(pid).size() << " left";
        // After an application exit the event is not required; in the other two cases it must
        // still arrive.
        if (c.end != End::AppExit) EXPECT_TRUE(events.wait_for_exit(id, 3s));
    }
}

// The shell holds only its own terminal: no descriptor of the application, and none of another
// terminal.
TEST(TerminalDescriptors, AShellHoldsNothingButItsOwnTerminal) {
    TempDir dir;
    test::write_file(dir / ".bash_profile", "");
    ScopedEnv home("HOME", dir.path());
    ScopedEnv shell("SHELL", "/bin/bash");
    auto ptys = new_ptys();
    Events events(ptys);
    // Opened without O_CLOEXEC, so a child would inherit it across exec unless the spawn closes
    // it.
    UniqueFd leaked(::open("/dev/null", O_RDONLY));  // an ordinary descriptor of ours
    ASSERT_TRUE(spawn_terminal(ptys, terminal("one", dir.path())).ok());
    ASSERT_TRUE(spawn_terminal(ptys, terminal("two", dir.path())).ok());
    for (const char* id : {"one", "two"}) {
        // The terminal echoes the typed line with $((6*7)) in it, so "READY-42" can only be the
        // shell's own output. It shows that the start files are done and the shell is reading
        // commands.
        ASSERT_TRUE(write_terminal(ptys, id, "echo READY-$((6*7))\r").ok());
        ASSERT_TRUE(events.wait_for_text(id, "READY-42"));
    }
    // The second shell is the one to inspect, because the first terminal was already open in this
    // process when it was started.
    pid_t pid = session_of(ptys, "two")->child.pid();
    std::string own_tty = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0").string();
    EXPECT_EQ(own_tty.rfind("/dev/pts/", 0), 0u) << own_tty;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        ++count;
        EXPECT_EQ(std::filesystem::read_symlink(entry.path()).string(), own_tty) << entry.path().filename();
    }
    // Standard input, output and error at least; an interactive bash keeps a further descriptor on
    // its terminal, so the count is a lower bound.
    EXPECT_GE(count, 3);
    for (const char* id : {"one", "two"}) ASSERT_TRUE(kill_terminal(ptys, id).ok());
    for (const char* id : {"one", "two"}) EXPECT_TRUE(events.wait_for_exit(id));
}

TEST(TerminalResize, ResizingSetsTheSizeWithTheSameFloor) {
    FakeShell fake("stty -echo; while read line; do stty size; done");
    auto& [dir, env, ptys, events] = fake;
    ASSERT_TRUE(spawn_terminal(ptys, terminal("size", dir.path())).ok());
    // The script prints nothing until it gets a line, so there is no text to wait for while it
    // starts and turns echo off.
    std::this_thread::sleep_for(200ms);
    // 5 by 1 is raised to 10 columns and 2 rows, as at spawn. The resize comes before the return
    // key, because the script reports the size when it reads a line.
    ASSERT_TRUE(resize_terminal(ptys, "size", 5, 1).ok());
    ASSERT_TRUE(write_terminal(ptys, "size", "\r").ok());
    EXPECT_TRUE(events.wait_for_text("size", "2 10\r\n"));
    ASSERT_TRUE(resize_terminal(ptys, "size", 132, 50).ok());
    ASSERT_TRUE(write_terminal(ptys, "size", "\r").ok());
    EXPECT_TRUE(events.wait_for_text("size", "50 132\r\n"));
    ASSERT_TRUE(kill_terminal(ptys, "size").ok());
    EXPECT_TRUE(events.wait_for_exit("size"));
}

}  // namespace
}  // namespace brindlex
