// The agent process transport with real children: process groups, the stdout reader, the
// stderr tail, stopping a child, the inbox, and a run's bridge folder and socket.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "agent/output_chunks.h"
#include "browser_mcp/bridge.h"
#include "data/agent/run_events.h"
#include "support/test_support.h"
#include "transport/agent_process.h"
#include "transport/inbox.h"
#include "transport/stderr_tail.h"
#include "transport/stdout_reader.h"

namespace brindlex {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using test::process_gone;

// Ignoring SIGPIPE holds for the whole test process. Without it, writing to a child that has
// closed its input would end the tests instead of returning an error. EXPECT is used because
// ASSERT compiles only in functions that return void.
AgentChild start_sh(const std::string& script) {
    ::signal(SIGPIPE, SIG_IGN);
    auto child = spawn_agent_process(AgentCommand{"/bin/sh", {"-c", script}, "/", {}});
    EXPECT_TRUE(child.ok()) << child.message();
    return std::move(child).value();
}

// Collects messages up to and including Closed, or until 5 seconds pass without one.
std::vector<TransportMessage> drain(InboxReceiver& inbox) {
    std::vector<TransportMessage> out;
    while (auto m = recv_message_timeout(inbox, std::chrono::seconds(5))) {
        bool closed = std::holds_alternative<TransportMessage::Closed>(m->kind);
        out.push_back(std::move(*m));
        // The caller still holds a sender, so the inbox does not end by itself; without this break
        // the loop would wait another 5 seconds.
        if (closed) break;
    }
    return out;
}

// Six lines come before the bad byte. Three are JSON; the plain text, the line of spaces and the
// empty line give no message and do not stop the reader. The space and carriage return after [1,
// 2] are allowed as JSON whitespace. The last object gets its newline from a second printf, so a
// line may arrive in two writes.
TEST(AgentTransport, StdoutLinesBecomeJsonMessagesThenClosed) {
    auto child = start_sh(
        "printf '{\"a\":1}\\nnot json\\n  \\n\\n[1, 2] \\r\\n{\"b\":\"\\303\\251\"}'; printf "
        "'\\n\\377\\n{\"c\":3}\\n'");
    auto [sender, inbox] = make_inbox();
    ASSERT_TRUE(spawn_stdout_reader(child, sender).ok());
    // The reader has taken the pipe over, so the child's own handle is empty.
    EXPECT_FALSE(child.stdout_pipe);
    auto messages = drain(inbox);
    std::vector<json> values;
    for (auto& m : messages)
        if (auto* line = std::get_if<TransportMessage::Line>(&m.kind)) values.push_back(line->value);
    // The line that is not UTF-8 ends the reader: {"c":3} is never read.
    EXPECT_EQ(values, (std::vector<json>{{{"a", 1}}, {1, 2}, {{"b", "\xC3\xA9"}}}));
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(std::holds_alternative<TransportMessage::Closed>(messages.back().kind));
    stop_agent_process(child);
}

TEST(AgentTransport, JsonLinesNestedTooDeeplyAreSkipped) {
    // Builds arrays nested 128 and 129 deep. Both are well-formed JSON, so the depth alone
    // decides: 128 is the deepest that passes.
    std::string deep_ok(128, '['), deep_bad(129, '[');
    deep_ok += std::string(128, ']');
    deep_bad += std::string(129, ']');
    EXPECT_TRUE(parse_json_line(deep_ok));
    EXPECT_FALSE(parse_json_line(deep_bad));
    // Brackets inside a string are text: this parses although none of them is closed.
    EXPECT_TRUE(parse_json_line("\"[[[[\""));
    // A line has to hold exactly one value; a second one after it makes the whole line fail.
    EXPECT_FALSE(parse_json_line("1 2"));
}

TEST(AgentTransport, TheStderrTailKeepsTheLast8KiB) {
    auto child = start_sh("i=0; while [ $i -lt 1000 ]; do printf '%09d\\n' $i >&2; i=$((i+1)); done");
    auto tail = spawn_stderr_tail(std::move(child.stderr_pipe));
    ASSERT_TRUE(tail.ok());
    auto text = tail->wait_for(std::chrono::seconds(5));
    ASSERT_EQ(text.status, OneShotStatus::Received);
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%09d\n", i);
        expected += line;
    }
    ASSERT_EQ(text.value->size(), 8192u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 8 KiB.
    EXPECT_TRUE(*text.value == expected.substr(expected.size() - 8192));
    stop_agent_process(child);

    auto quiet = start_sh("true");
    auto empty = spawn_stderr_tail(std::move(quiet.stderr_pipe));
    // A child that writes nothing gives an empty text, not a missing one.
    EXPECT_EQ(*empty->wait_for(std::chrono::seconds(5)).value, "");
    stop_agent_process(quiet);

    // A multi-byte character cut by the 8 KiB window becomes a replacement character.
    auto cut = start_sh("printf '\\342\\202\\254' >&2; head -c 8190 /dev/zero | tr '\\0' e >&2");
    auto cut_tail = spawn_stderr_tail(std::move(cut.stderr_pipe));
    // The window keeps the euro sign's last two bytes: each is replaced on its own.
    std::string cut_text = *cut_tail->wait_for(std::chrono::seconds(5)).value;
    // The child wrote 3 + 8190 bytes, one more than the window, so just the first byte of the euro
    // sign was lost. Replacement happens after the cut, so the text may be longer than the window:
    // here 6 + 8190 bytes.
    EXPECT_TRUE(cut_text == "\xEF\xBF\xBD\xEF\xBF\xBD" + std::string(8190, 'e')) << cut_text.substr(0, 16);
    stop_agent_process(cut);
}

TEST(AgentTransport, StoppingGivesTheChildAboutOneSecondThenKillsItsGroup) {
    auto stubborn = start_sh("trap '' TERM; sleep 30 & echo $!; wait");
    char buf[32] = {};
    // Blocks until the shell has printed the pid, so its trap is set before the stop. Reading one
    // byte less than the zeroed buffer holds keeps the text terminated for atoi.
    ASSERT_GT(read(stubborn.stdout_pipe.get(), buf, sizeof buf - 1), 0);
    pid_t grandchild = std::atoi(buf);
    auto before = Clock::now();
    stop_agent_process(stubborn);
    auto took = Clock::now() - before;
    EXPECT_GE(took, std::chrono::milliseconds(1100));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    // Gives the killed grandchild a moment to be reaped; its parent shell is gone, so another
    // process has to collect it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(process_gone(grandchild)) << grandchild;

    // A child that ends when its input closes is only waited for.
    auto polite = start_sh("cat >/dev/null");
    before = Clock::now();
    stop_agent_process(polite);
    // The limit is well below the one second allowed to a stubborn child, so the stop must return
    // as soon as the child ends.
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
}

TEST(AgentTransport, WritesJsonLinesAndReportsABrokenInput) {
    auto echo = start_sh("head -n 1");
    // The object is written with "b" first but comes out sorted by key, without spaces and with
    // the slash unescaped.
    ASSERT_TRUE(write_json_line(echo.stdin_pipe, json{{"b", 1}, {"a", "x/y"}}).ok());
    std::string out;
    char buf[256];
    // Reads to the end of the stream, which comes when head exits after its one line. By the write
    // below, the pipe has no reader left.
    for (ssize_t n; (n = read(echo.stdout_pipe.get(), buf, sizeof buf)) > 0;) out.append(buf, n);
    EXPECT_EQ(out, "{\"a\":\"x/y\",\"b\":1}\n");
    (void)echo.process.wait();
    auto broken = write_json_line(echo.stdin_pipe, json{{"a", 1}});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.message(), "Broken pipe (os error 32)");
}

TEST(AgentTransport, AProgramThatDoesNotExistIsNotStarted) {
    auto missing = spawn_agent_process(AgentCommand{"/no/such/agent", {}, "/", {}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "Could not start /no/such/agent. No such file or directory (os error 2)");
    // The program exists and the folder does not, but the message names the program and has the
    // same text as for a missing one.
    auto bad_folder = spawn_agent_process(AgentCommand{"/bin/true", {}, "/no/such/folder", {}});
    ASSERT_FALSE(bad_folder.ok());
    EXPECT_EQ(bad_folder.message(), "Could not start /bin/true. No such file or directory (os error 2)");
    // A bare name is looked up in the absolute PATH entries only, never in the working folder.
    test::TempDir dir;
    // The file is executable and lies in the working folder, so it could run if "." in PATH were
    // followed. The lookup rule alone makes the start fail.
    test::write_file(dir / "tool", "#!/bin/sh\necho local\n", 0755);
    test::ScopedEnv path("PATH", std::string(".:/usr/bin:/bin"));
    auto relative = spawn_agent_process(AgentCommand{"tool", {}, dir.path(), {}});
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(relative.message(), "Could not start tool. No such file or directory (os error 2)");
}

TEST(Inbox, DroppingTheReceiverClosesQueuedRepliesAndRefusesSends) {
    auto [sender, receiver] = make_inbox();
    auto [reply, confirmation] = make_one_shot<HostReply>();
    ASSERT_TRUE(
        sender.send(TransportMessage{TransportMessage::Host{HostCommand{HostCommand::Steer{"x"}}, std::move(reply)}}));
    { InboxReceiver gone = std::move(receiver); }
    // Destroying the receiver also destroys the queued message and the reply sender in it. The
    // waiting side gets Closed, which is distinct from running out of time.
    EXPECT_EQ(confirmation.wait_for(std::chrono::seconds(1)).status, OneShotStatus::Closed);
    EXPECT_FALSE(sender.send(TransportMessage{TransportMessage::Stop{}}));
}

TEST(Inbox, MessagesKeepTheirOrderAndEndWhenEverySenderHasGone) {
    auto [sender, receiver] = make_inbox();
    {
        InboxSender copy = sender;
        // Sent through a copy while the next one goes through the original: the order holds across
        // senders of the same inbox.
        copy.send(TransportMessage{TransportMessage::Line{1}});
        sender.send(TransportMessage{TransportMessage::Line{2}});
    }
    auto first = recv_message_timeout(receiver, std::chrono::seconds(1));
    auto second = recv_message_timeout(receiver, std::chrono::seconds(1));
    EXPECT_EQ(std::get<TransportMessage::Line>(first->kind).value, 1);
    EXPECT_EQ(std::get<TransportMessage::Line>(second->kind).value, 2);
    auto before = Clock::now();
    // One sender is still alive, so an empty queue means waiting out the full timeout.
    EXPECT_FALSE(recv_message_timeout(receiver, std::chrono::milliseconds(100)));
    EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(90));
    { InboxSender gone = std::move(sender); }
    before = Clock::now();
    EXPECT_FALSE(recv_message_timeout(receiver, std::chrono::hours(1)));
    // Adding this duration to the current time would overflow, so the timeout has to be handled
    // without a plain sum. With no sender left, both calls must return at once.
    EXPECT_FALSE(recv_message_timeout(receiver, std::chrono::nanoseconds::max()));
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(100));
}

// The count is the number of bytes at the end that could still grow into a character. After E0 a
// valid second byte starts at A0, so E0 80 can't be completed and nothing is held back; a lone
// continuation byte starts no character either.
TEST(OutputChunks, HoldsBackOnlyCutSequences) {
    EXPECT_EQ(incomplete_utf8_tail("abc"), 0u);
    EXPECT_EQ(incomplete_utf8_tail("a\xE2"), 1u);
    EXPECT_EQ(incomplete_utf8_tail("a\xE2\x82"), 2u);
    EXPECT_EQ(incomplete_utf8_tail("a\xF0\x9F\x98"), 3u);
    EXPECT_EQ(incomplete_utf8_tail("a\xE2\x82\xAC"), 0u);  // complete
    EXPECT_EQ(incomplete_utf8_tail("a\xE0\x80"), 0u);      // invalid, not cut: replaced at once
    EXPECT_EQ(incomplete_utf8_tail("a\xC3"), 1u);
    EXPECT_EQ(incomplete_utf8_tail("\x82"), 0u);

    OutputChunker chunker;
    // The four bytes of one emoji arrive over three calls. The first two give nothing, and the
    // third returns the whole character together with the "!" after it.
    EXPECT_EQ(chunker.take("\xF0\x9F"), "");
    EXPECT_EQ(chunker.take("\x98"), "");
    EXPECT_EQ(chunker.take("\x80!"), "\xF0\x9F\x98\x80!");
    EXPECT_EQ(chunker.take("\xFF"), "\xEF\xBF\xBD");
    EXPECT_FALSE(chunker.capped());
    EXPECT_EQ(chunker.finish(), "");
}

// Returns "refused" when the connection fails, "closed" when the other side ends without an answer
// and "error" when the read fails, which includes the 3 second timeout. Otherwise it returns the
// first bytes of the answer.
std::string connect_and_read(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "refused";
    }
    timeval timeout{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const char request[] = "{\"name\":\"read_page\"}\n";
    (void)::write(fd, request, sizeof request - 1);
    char buf[64];
    // A single read of at most 64 bytes, so callers compare just the start of the answer; the
    // prefix they look for is 47 bytes long.
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n == 0 ? "closed" : n < 0 ? "error" : std::string(buf, n);
}

TEST(RunBridge, FolderSocketAndThreadLiveUntilStopped) {
    auto opened = open_run_bridge("page");
    ASSERT_TRUE(opened.ok()) << opened.message();
    std::string folder = opened->bridge.folder_path();
    std::string socket = opened->bridge.socket_path();
    EXPECT_EQ(socket, folder + "/page");
    EXPECT_EQ(folder.rfind("/tmp/brindlex-", 0), 0u);
    struct stat st {};
    // lstat does not follow links, so a link to a folder or socket elsewhere would not pass these
    // checks.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    BridgeConfig config;
    config.listener = std::move(opened->listener);
    // The thread and the bridge handle share this flag; it is how a stop reaches the thread after
    // the listener has been moved into the config.
    config.stop = opened->bridge.stop_flag();
    ASSERT_TRUE(start_run_bridge_thread(std::move(config)).ok());
    // A run without the tab may only start previews: every other call is refused at once.
    EXPECT_EQ(connect_and_read(socket).rfind("{\"content\":[{\"text\":\"Unsupported browser action", 0), 0u);
    // A second connection shows that the thread goes on accepting after it has answered one
    // request.
    EXPECT_EQ(connect_and_read(socket).rfind("{\"content\":[{\"text\":\"Unsupported browser action", 0), 0u);

    stop_run_bridge(opened->bridge);
    EXPECT_TRUE(opened->bridge.stop_flag()->load());
    EXPECT_FALSE(std::filesystem::exists(folder));
    // The socket lay in the removed folder, so there is no path left to connect to.
    EXPECT_EQ(connect_and_read(socket), "refused");
    stop_run_bridge(opened->bridge);  // a second stop does nothing
}

TEST(RunBridge, DroppingTheHandleStopsTheBridge) {
    std::string folder;
    {
        // No thread is started here, so the handle's destructor alone has to remove the folder.
        auto opened = open_run_bridge("preview");
        ASSERT_TRUE(opened.ok());
        folder = opened->bridge.folder_path();
        EXPECT_TRUE(std::filesystem::exists(folder));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Names never repeat and an existing folder is never taken over.
    auto a = open_run_bridge("page");
    // Both bridges are open at the same time and have the same socket name, so the folder name has
    // to keep them apart.
    auto b = open_run_bridge("page");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a->bridge.folder_path(), b->bridge.folder_path());
}

}  // namespace
}  // namespace brindlex
