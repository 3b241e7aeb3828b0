// A run's bridge on a real run folder and socket, with a stand-in interface that answers
// browser_reply at once, late or never: forwarding, permissions, planning, time-outs, stopping,
// order of calls, unreadable requests, another user's connect, and the agent's side.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "browser_mcp/bridge.h"
#include "browser_mcp/pending_replies.h"
#include "support/browser_stand_in.h"
#include "support/test_support.h"
#include "util/fd_io.h"
#include "util/unix_socket.h"

namespace {

using namespace std::chrono_literals;
using brindlex::send_bridge_request;
using brindlex::test::BrowserStandIn;
using brindlex::test::text_result;
using nlohmann::json;

constexpr const char* kRefused = "Unsupported browser action or read-only turn.";

json error_result(const std::string& text) {
    return json{{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", true}};
}

// A bridge of the stand-in, with the two ways of calling it.
class Bridge : public brindlex::test::StandInBridge {
  public:
    Bridge(BrowserStandIn& stand_in, std::string_view socket, bool read_only, std::string cwd = "/nonexistent",
           std::chrono::milliseconds wait = 1s)
        : StandInBridge(stand_in.emitter(), socket, read_only, std::move(cwd), wait) {}

    // What the agent's side gets for a call (the rule on that side with `read_only`).
    json call(const json& request, bool read_only = false) const {
        auto answer = send_bridge_request(socket(), request, read_only);
        EXPECT_TRUE(answer.ok()) << answer.message();
        return answer.ok() ? answer->value() : json();
    }
    // Raw bytes as any same-user peer could send them, then the end of its stream; the answer
    // text, or "closed".
    std::string raw(const std::string& bytes) const {
        auto fd = brindlex::connect_unix_socket(socket());
        if (!fd.ok()) return "refused";
        brindlex::set_receive_timeout(fd->get(), 10s);
        (void)brindlex::write_all(fd->get(), bytes);
        ::shutdown(fd->get(), SHUT_WR);
        auto line = brindlex::read_capped_line(fd->get(), 1 << 20);
        // Closed with unread bytes, the connection is reset: no answer either way.
        if (!line.ok() || line->empty()) return "closed";
        return *line;
    }
};

json call(const char* name, json arguments) { return json{{"name", name}, {"arguments", std::move(arguments)}}; }

TEST(BrowserBridge, ForwardsACallAndWritesBackTheReply) {
    BrowserStandIn stand_in([](const json& request) {
        return std::optional<json>(text_result("read " + request["name"].get<std::string>()));
    });
    Bridge bridge(stand_in, "page", false);
    EXPECT_EQ(bridge.call(call("read_page", json::object())), text_result("read read_page"));
    EXPECT_EQ(bridge.call(json{{"name", "screenshot"}}), text_result("read screenshot"));
    EXPECT_EQ(bridge.call(call("click", {{"ref", "+07"}})), text_result("read click"));

    auto requests = stand_in.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Members in the record's order, the name and arguments copied unchanged.
    auto first = nlohmann::ordered_json::parse(requests[0].dump());
    std::string token = requests[0]["token"];
    EXPECT_EQ(token.size(), 36u);
    EXPECT_EQ(token[14], '4');  // version 4
    EXPECT_NE(std::string("89ab").find(token[19]), std::string::npos);
    EXPECT_EQ(requests[0]["threadId"], "thread-s");
    EXPECT_EQ(requests[0]["runId"], "run-s");
    EXPECT_EQ(requests[0]["args"], json::object());
    EXPECT_TRUE(requests[1]["args"].is_null());
    EXPECT_EQ(requests[2]["args"], json({{"ref", "+07"}}));
    EXPECT_NE(requests[0]["token"], requests[1]["token"]);
}

TEST(BrowserBridge, PayloadKeepsTheRecordOrder) {
    std::string payload;
    brindlex::test::StandInBridge bridge(
        [&](std::string_view, std::string text) {
            payload = text;
            brindlex::browser_reply(json::parse(text)["token"], text_result("ok"));
            return true;
        },
        "page", false);
    auto answer = send_bridge_request(bridge.socket(), json{{"name", "diagnostics"}}, false);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(payload.rfind("{\"token\":\"", 0), 0u) << payload;
    EXPECT_NE(payload.find("\",\"threadId\":\"thread-s\",\"runId\":\"run-s\",\"name\":\"diagnostics\",\"args\":null}"),
              std::string::npos)
        << payload;
}

TEST(BrowserBridge, PermissionsPerSocketAndAccess) {
    BrowserStandIn stand_in([](const json&) { return std::optional<json>(text_result("forwarded")); });
    brindlex::test::TempDir project;
    brindlex::test::write_file(project / "package.json", R"({"scripts":{"dev":"vite"}})");
    Bridge plan(stand_in, "page", true, project.path());
    Bridge preview(stand_in, "preview", false, project.path());
    struct Case {
        const Bridge* bridge;
        std::string line;
        std::string answer;  // "forwarded", or the refusal's text
    };
    const Case cases[] = {
        {&plan, R"({"name":"read_page"})", "forwarded"},
        {&plan, R"({"name":"screenshot","arguments":{}})", "forwarded"},
        {&plan, R"({"name":"diagnostics"})", "forwarded"},
        {&plan, R"({"name":"scroll","arguments":{"delta":-100}})", "forwarded"},
        {&plan, R"({"name":"click","arguments":{"ref":"1"}})", kRefused},
        {&plan, R"({"name":"fill","arguments":{"ref":"1","value":"x"}})", kRefused},
        {&plan, R"({"name":"start_preview"})", kRefused},
        {&plan, R"({"name":"scroll","arguments":{"delta":2001}})", kRefused},
        {&preview, R"({"name":"read_page"})", kRefused},
        {&preview, R"({"name":"click","arguments":{"ref":"1"}})", kRefused},
        {&preview, R"({"name":"start_preview","arguments":{"folder":"/etc"}})", kRefused},
        {&preview, R"({"name":"start_preview"})", "forwarded"},
    };
    for (const auto& c : cases) {
        std::string expected =
            c.answer == "forwarded" ? text_result("forwarded").dump() : error_result(c.answer).dump();
        EXPECT_EQ(c.bridge->raw(c.line + "\n"), expected) << c.line;
    }
    // The preview socket's start_preview was planned before it was forwarded.
    auto requests = stand_in.requests();
    ASSERT_EQ(requests.size(), 5u);
    const json& launch = requests.back()["args"];
    EXPECT_EQ(requests.back()["name"], "start_preview");
    EXPECT_EQ(launch["cwd"], project.path());
    EXPECT_EQ(launch["script"], "vite");
    int port = launch["port"];
    EXPECT_GE(port, 1024);
    EXPECT_EQ(launch["command"], "npm run dev -- --host 127.0.0.1 --port " + std::to_string(port) + " --strictPort");
}

TEST(BrowserBridge, PlanningFailureIsAnsweredWithoutTheInterface) {
    BrowserStandIn stand_in([](const json&) { return std::optional<json>(text_result("unexpected")); });
    brindlex::test::TempDir project;
    Bridge bridge(stand_in, "preview", false, project.path());
    EXPECT_EQ(bridge.call(json{{"name", "start_preview"}}),
              error_result("Choose the project folder containing package.json."));
    std::filesystem::create_directory_symlink("/tmp", project / "web");
    EXPECT_EQ(bridge.call(call("start_preview", {{"folder", "web"}})),
              error_result("Choose a folder, not a symbolic link"));
    EXPECT_EQ(bridge.call(call("start_preview", {{"folder", "./web"}})),
              error_result("Choose a folder inside this workspace"));
    EXPECT_TRUE(stand_in.requests().empty());
}

TEST(BrowserBridge, NoReplyTimesOutAndALateReplyIsIgnored) {
    BrowserStandIn silent([](const json&) { return std::optional<json>(); });
    Bridge bridge(silent, "page", false, "/nonexistent", 1s);
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(bridge.call(json{{"name", "read_page"}}), error_result("Timed out waiting for the browser."));
    auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 3s);
    ASSERT_TRUE(silent.wait_requests(1));
    std::string late_token = silent.requests()[0]["token"];
    // Answered after the wait: nothing happens, and the next call is not given that answer.
    BrowserStandIn::reply(late_token, text_result("late"));
    EXPECT_EQ(bridge.call(json{{"name", "read_page"}}), error_result("Timed out waiting for the browser."));
    // Unknown tokens, and a second answer to one token, do nothing either.
    BrowserStandIn::reply("00000000-0000-4000-8000-000000000000", text_result("never asked"));
}

TEST(BrowserBridge, TheFirstReplyWinsAndAnyValueIsPassedThrough) {
    BrowserStandIn stand_in([](const json& request) {
        BrowserStandIn::reply(request["token"], json("a bare text"));
        return std::optional<json>(text_result("second"));  // the token is gone: ignored
    });
    Bridge bridge(stand_in, "page", false);
    EXPECT_EQ(bridge.call(json{{"name", "read_page"}}), json("a bare text"));
}

TEST(BrowserBridge, EmitFailureIsBrowserUnavailable) {
    brindlex::test::StandInBridge bridge([](std::string_view, std::string) { return false; }, "page", false);
    auto answer = send_bridge_request(bridge.socket(), json{{"name", "read_page"}}, false);
    ASSERT_TRUE(answer.ok()) << answer.message();
    EXPECT_EQ(answer->value(), error_result("Browser unavailable."));
}

TEST(BrowserBridge, StopWhileACallWaits) {
    BrowserStandIn silent([](const json&) { return std::optional<json>(); });
    Bridge bridge(silent, "page", false, "/nonexistent", 2s);
    std::string socket = bridge.socket();
    std::string folder = bridge.handle().folder_path();
    auto waiting = std::async(std::launch::async, [&] {
        auto began = std::chrono::steady_clock::now();
        auto answer = send_bridge_request(socket, json{{"name", "read_page"}}, false);
        return std::make_pair(answer.ok(), std::chrono::steady_clock::now() - began);
    });
    ASSERT_TRUE(silent.wait_requests(1));
    brindlex::stop_run_bridge(bridge.handle());
    // Gone at once, while the call still waits.
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_FALSE(std::filesystem::exists(folder));
    auto [answered, took] = waiting.get();
    EXPECT_FALSE(answered);  // closed without an answer when the wait ended
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 5s);
}

TEST(BrowserBridge, TwoCallsAtOnceAreServedInOrder) {
    BrowserStandIn stand_in(
        [](const json& request) { return std::optional<json>(text_result(request["args"]["ref"])); }, 400ms);
    Bridge bridge(stand_in, "page", false);
    auto first = std::async(std::launch::async, [&] { return bridge.call(call("click", {{"ref", "1"}})); });
    ASSERT_TRUE(stand_in.wait_requests(1));
    auto second = std::async(std::launch::async, [&] { return bridge.call(call("click", {{"ref", "2"}})); });
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(stand_in.requests().size(), 1u);  // the second waits in the listening queue
    EXPECT_EQ(first.get(), text_result("1"));
    EXPECT_EQ(second.get(), text_result("2"));
    auto requests = stand_in.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["args"]["ref"], "2");
}

TEST(BrowserBridge, UnreadableRequestsAreClosedUnanswered) {
    BrowserStandIn stand_in([](const json&) { return std::optional<json>(text_result("ok")); });
    Bridge bridge(stand_in, "page", false);
    std::string padded = R"({"name":"fill","arguments":{"ref":"1","value":")" + std::string(8200, 'a') + "\"}}\n";
    const std::string lines[] = {
        "not json\n", "{\"name\":\"read_page\"\n", "{\"name\":\"read_\xff\"}\n",
        padded,  // no newline in the first 8,192 bytes
    };
    for (const auto& line : lines) EXPECT_EQ(bridge.raw(line), "closed") << line.substr(0, 40);
    // A request that ends the stream without a newline is read, and the bridge still serves.
    EXPECT_EQ(bridge.raw(R"({"name":"read_page"})"), text_result("ok").dump());
    EXPECT_TRUE(stand_in.wait_requests(1));
}

TEST(BrowserBridge, AnotherUserCannotConnect) {
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
    BrowserStandIn stand_in([](const json&) { return std::optional<json>(text_result("ok")); });
    Bridge bridge(stand_in, "page", false);
    struct stat info {};
    ASSERT_EQ(::stat(bridge.handle().folder_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    auto probe = brindlex::test::run_process(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
         "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ntry:\n s.connect(sys.argv[1]); print('connected')\n"
         "except OSError as e: print(e.errno)",
         bridge.socket()});
    EXPECT_EQ(probe.out, std::to_string(EACCES) + "\n") << probe.err;
    EXPECT_TRUE(stand_in.requests().empty());
}

// The agent's side against a listener of the test's own.
class FakeBridge {
  public:
    explicit FakeBridge(std::string answer) : answer_(std::move(answer)) {
        path_ = dir_ / "page";
        listener_ = std::move(brindlex::listen_unix_socket(path_).value());
        thread_ = std::thread([this] {
            int fd = ::accept(listener_.get(), nullptr, nullptr);
            if (fd < 0) return;
            brindlex::UniqueFd connection(fd);
            auto line = brindlex::read_capped_line(fd, 1 << 16);
            received_ = line.ok() ? *line : "";
            (void)brindlex::write_all(fd, answer_);
        });
    }
    ~FakeBridge() {
        (void)brindlex::connect_unix_socket(path_);  // wakes an accept that never came
        thread_.join();
    }
    const std::string& path() const { return path_; }
    std::string received() {
        thread_.join();
        thread_ = std::thread([] {});
        return received_;
    }

  private:
    brindlex::test::TempDir dir_;
    std::string path_;
    std::string answer_;
    std::string received_;
    brindlex::UniqueFd listener_;
    std::thread thread_;
};

TEST(BrowserBridgeClient, AnswersAndFailures) {
    struct Case {
        const char* what;
        std::string answer;
        bool ok;
    };
    std::string image =
        R"({"content":[{"type":"image","mimeType":"image/jpeg","data":")" + std::string(4194304, 'A') + "\"}]}";
    const Case cases[] = {
        {"a result",
         R"({"content":[{"type":"text","text":"hi"}]})"
         "\n",
         true},
        {"a result ended by the stream", R"({"content":[]})", true},
        {"any JSON value", "42\n", true},
        {"nothing", "", false},
        {"not JSON", "{\"content\":\n", false},
        {"not UTF-8", "\"\xff\"\n", false},
        {"over 4 MiB", image + "\n", false},
    };
    for (const auto& c : cases) {
        FakeBridge fake(c.answer);
        auto answer =
            send_bridge_request(fake.path(), json{{"name", "read_page"}, {"arguments", json::object()}}, false);
        EXPECT_EQ(answer.ok(), c.ok) << c.what;
        EXPECT_EQ(fake.received(), R"({"arguments":{},"name":"read_page"})") << c.what;
    }
}

TEST(BrowserBridgeClient, RefusesBeforeConnecting) {
    const std::string missing = "/nonexistent/brindlex-test/page";
    auto invalid = error_result("Invalid browser request.");
    // The call rule, with the caller's read-only flag.
    auto refused = send_bridge_request(missing, call("click", {{"ref", "1"}}), true);
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->value(), invalid);
    // A ref the rule accepts, but a line the bridge would not read whole.
    std::string long_ref = std::string(9000, '0') + "5";
    auto too_long = send_bridge_request(missing, call("click", {{"ref", long_ref}}), false);
    ASSERT_TRUE(too_long.ok());
    EXPECT_EQ(too_long->value(), invalid);
    // A valid call to no socket is an I/O error.
    EXPECT_FALSE(send_bridge_request(missing, call("click", {{"ref", "1"}}), false).ok());
}

}  // namespace
