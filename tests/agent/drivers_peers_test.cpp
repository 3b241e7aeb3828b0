// Both protocol drivers against scripted peer processes: the exact bytes they write and in which
// order, and the peers that misbehave (close early, print garbage, never answer, answer with an
// error): every such run ends with its failure text, never a hang, never a success.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "claude/claude_session.h"
#include "codex/codex_session.h"
#include "data/drivers/peer_support.h"

namespace {

using namespace std::chrono_literals;
using brindlex::HostCommand;
using brindlex::OneShotStatus;
using brindlex::test::DriverRun;
using brindlex::test::EventLog;
using brindlex::test::FakePeer;
using brindlex::test::turn_request;
using nlohmann::json;

constexpr const char* kClaudeInit =
    R"({"request":{"subtype":"initialize"},"request_id":"brindlex-init","type":"control_request"})";
const json kClaudeInitAnswer = {{"type", "control_response"},
                                {"response",
                                 {{"subtype", "success"},
                                  {"request_id", "brindlex-init"},
                                  {"response", {{"models", json::array()}, {"commands", json::array()}}}}}};

DriverRun::Driver claude_driver(std::chrono::milliseconds start = 45000ms) {
    return [start](brindlex::DriverSession& s) {
        brindlex::claude::DriverTimings timings;
        timings.start_deadline = start;
        return brindlex::drive_claude_session(s, timings);
    };
}
DriverRun::Driver codex_driver(std::chrono::milliseconds start = 60000ms) {
    return [start](brindlex::DriverSession& s) { return brindlex::drive_codex_session(s, start); };
}

// A peer that misbehaves in one way, the failure its run must end with and, when given, the
// standard error the run keeps.
struct Misbehaviour {
    const char* name;
    json steps;
    std::string failure;
    const char* stderr_tail = nullptr;
};

class PeerTest : public ::testing::Test {
  protected:
    void SetUp() override { brindlex::test::ignore_sigpipe(); }

    // Each peer's run ends by itself with its failure: the start deadline, then at most the
    // child's 1.2-second grace.
    void expect_failures(const std::string& provider, const DriverRun::Driver& driver,
                         const std::vector<Misbehaviour>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            FakePeer peer(c.steps);
            auto req = turn_request(provider, cwd.path(), "go");
            auto began = std::chrono::steady_clock::now();
            DriverRun run(req, peer.command(), driver);
            auto result = run.finish();
            auto took = std::chrono::steady_clock::now() - began;
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.message(), c.failure);
            EXPECT_LT(took, 3s);
            if (c.stderr_tail) EXPECT_EQ(run.stderr_tail(), c.stderr_tail);
        }
    }

    brindlex::test::TempDir cwd;
    EventLog events;
};

TEST_F(PeerTest, ClaudeWritesExactLinesAndSkipsGarbage) {
    FakePeer peer(json::array({
        {{"read", 1}},
        {{"raw", "Claude Code v2 starting"}},
        {{"send", kClaudeInitAnswer}},
        {{"read", 1}},
        {{"raw", "{\"type\":\"assistant\",  \"message\":{\"content\":[]} }\r"}},
        {{"raw", "   "}},
        {{"raw", "{\"type\":\"assistant\""}},
        {{"send", {{"type", "result"}, {"subtype", "success"}}}},
    }));
    auto req = turn_request("claude", cwd.path(), "Say \"hi\" \u00e9");
    DriverRun run(req, peer.command(), claude_driver());
    ASSERT_TRUE(run.finish().ok());
    EXPECT_EQ(peer.written(),
              std::string(kClaudeInit) + "\n" +
                  R"({"message":{"content":"Say \"hi\" é","role":"user"},"parent_tool_use_id":null,"type":"user"})"
                  "\n");
    EXPECT_EQ(events.line_texts(req.run_id),
              (std::vector<std::string>{R"({"commands":[],"models":[],"type":"brindlex_catalog"})",
                                        R"({"message":{"content":[]},"type":"assistant"})",
                                        R"({"subtype":"success","type":"result"})"}));
}

TEST_F(PeerTest, ClaudePermissionAnsweredThroughTheInbox) {
    FakePeer peer(json::array({
        {{"read", 1}},
        {{"send", kClaudeInitAnswer}},
        {{"read", 1}},
        {{"send",
          {{"type", "control_request"},
           {"request_id", "perm-1"},
           {"request",
            {{"subtype", "can_use_tool"},
             {"tool_name", "Bash"},
             {"input", {{"command", "ls"}, {"description", "List"}}}}}}}},
        {{"read", 1}},
        {{"send", {{"type", "result"}, {"subtype", "success"}}}},
    }));
    auto req = turn_request("claude", cwd.path(), "go", "edits");
    DriverRun run(req, peer.command(), claude_driver());
    auto forwarded =
        events.wait_line(req.run_id, [](const json& l) { return l.value("type", "") == "control_request"; });
    ASSERT_TRUE(forwarded);
    EXPECT_TRUE(forwarded->contains("brindlexAllowance"));
    auto reply = run.host(HostCommand{HostCommand::Approval{"perm-1", true}});
    auto outcome = reply.wait_for(10s);
    ASSERT_EQ(outcome.status, OneShotStatus::Received);
    EXPECT_TRUE(outcome.value->ok());
    ASSERT_TRUE(run.finish().ok());
    auto written = peer.written();
    EXPECT_NE(written.find("\n"
                           R"({"response":{"request_id":"perm-1","response":{"behavior":"allow","updatedInput":)"
                           R"({"command":"ls","description":"List"}},"subtype":"success"},"type":"control_response"})"
                           "\n"),
              std::string::npos)
        << written;
}

TEST_F(PeerTest, MisbehavingClaudePeers) {
    std::vector<Misbehaviour> cases = {
        {"exits before answering", json::array({{{"read", 1}}, {{"stderr", "boom\n"}}, {{"exit", 3}}}),
         "Claude Code closed before sending a result", "boom\n"},
        {"exits after the prompt",
         json::array({{{"read", 1}}, {{"send", kClaudeInitAnswer}}, {{"read", 1}}, {{"exit", 0}}}),
         "Claude Code closed before sending a result"},
        {"only garbage", json::array({{{"read", 1}}, {{"raw", "Error: not a TTY"}}, {{"raw", "]]"}}, {{"exit", 1}}}),
         "Claude Code closed before sending a result"},
        {"output that is not UTF-8",
         json::array({{{"read", 1}}, {{"bytes", "7b2274797065223a22ff227d0a"}}, {{"hang", true}}}),
         "Claude Code closed before sending a result"},
        {"refuses to initialize",
         json::array({{{"read", 1}},
                      {{"send",
                        {{"type", "control_response"},
                         {"response",
                          {{"subtype", "error"}, {"request_id", "brindlex-init"}, {"error", "Invalid API key"}}}}}}}),
         "Invalid API key"},
        {"never answers", json::array({{{"read", 1}}, {{"hang", true}}}),
         "Timed out starting Claude Code. Check the CLI in Settings."},
        {"answers another request",
         json::array(
             {{{"read", 1}},
              {{"send", {{"type", "control_response"}, {"response", {{"subtype", "success"}, {"request_id", "x"}}}}}}}),
         "Timed out starting Claude Code. Check the CLI in Settings."},
    };
    expect_failures("claude", claude_driver(400ms), cases);
}

constexpr const char* kCodexInit =
    R"({"id":"init","method":"initialize","params":{"capabilities":{"experimentalApi":true,"requestAttestation":false,)"
    R"("requiredHumanApproval":true},"clientInfo":{"name":"brindlex","title":"Brindlex","version":"0.1.12"}}})";

json codex_handshake_steps() {
    return json::array({
        {{"read", 1}},
        {{"send", {{"id", "init"}, {"result", {{"userAgent", "fake"}}}}}},
        {{"read", 2}},
        {{"raw", "WARN codex: something on stdout"}},
        {{"send",
          {{"id", "thread"}, {"result", {{"thread", {{"id", "T"}}}, {"model", "m"}, {"reasoningEffort", nullptr}}}}}},
        {{"read", 1}},
        {{"send", {{"id", "turn"}, {"result", {{"turn", {{"id", "U"}}}}}}}},
    });
}

TEST_F(PeerTest, CodexWritesExactLinesAndAnswersNumericIdZero) {
    json steps = codex_handshake_steps();
    steps.push_back({{"send",
                      {{"id", 0},
                       {"method", "item/commandExecution/requestApproval"},
                       {"params",
                        {{"threadId", "T"},
                         {"turnId", "U"},
                         {"command", "ls"},
                         {"cwd", "/"},
                         {"availableDecisions", {"accept", "cancel"}}}}}}});
    steps.push_back({{"read", 1}});
    steps.push_back(
        {{"send", {{"id", 1}, {"method", "item/tool/call"}, {"params", {{"threadId", "T"}, {"turnId", "U"}}}}}});
    steps.push_back({{"read", 1}});
    steps.push_back(
        {{"send", {{"method", "turn/completed"}, {"params", {{"threadId", "T"}, {"turn", {{"id", "U"}}}}}}}});
    FakePeer peer(steps);
    auto req = turn_request("codex", cwd.path(), "go");
    DriverRun run(req, peer.command(), codex_driver());
    auto forwarded = events.wait_line(
        req.run_id, [](const json& l) { return l.value("method", "") == "item/commandExecution/requestApproval"; });
    ASSERT_TRUE(forwarded);
    auto text_id = run.host(HostCommand{HostCommand::Approval{"0", false}});
    EXPECT_EQ(text_id.wait_for(10s).value->message(), "This request has expired");
    auto reply = run.host(HostCommand{HostCommand::Approval{0, false}});
    auto outcome = reply.wait_for(10s);
    ASSERT_EQ(outcome.status, OneShotStatus::Received);
    EXPECT_TRUE(outcome.value->ok());
    ASSERT_TRUE(run.finish().ok());
    EXPECT_EQ(
        peer.written(),
        std::string(kCodexInit) + "\n" +
            R"({"method":"initialized","params":{}})"
            "\n" +
            R"({"id":"thread","method":"thread/start","params":{"approvalPolicy":"on-request","approvalsReviewer":"auto_review",)"
            R"("cwd":")" +
            cwd.path() +
            R"(","sandbox":"workspace-write"}})"
            "\n" +
            R"({"id":"turn","method":"turn/start","params":{"input":[{"text":"go","text_elements":[],"type":"text"}],"threadId":"T"}})"
            "\n" +
            R"({"id":0,"result":{"decision":"cancel"}})"
            "\n" +
            R"({"error":{"code":-32601,"message":"Brindlex does not handle this request"},"id":1})"
            "\n");
    auto lines = events.line_texts(req.run_id);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"method":"brindlex/session","params":{"effort":null,"model":"m","threadId":"T"}})");
}

TEST_F(PeerTest, MisbehavingCodexPeers) {
    auto after_handshake = [](json more) {
        json steps = codex_handshake_steps();
        for (auto& step : more) steps.push_back(step);
        return steps;
    };
    std::vector<Misbehaviour> cases = {
        // Each peer reads the initialize request before it misbehaves: a peer gone before that
        // write makes it fail with the pipe's own error instead, which the harness tests cover.
        {"exits before answering", json::array({{{"read", 1}}, {{"exit", 1}}}), "Codex closed before the turn finished"},
        {"exits during the turn", after_handshake(json::array({{{"exit", 0}}})),
         "Codex closed before the turn finished"},
        {"closes its output", after_handshake(json::array({{{"close_stdout", true}}, {{"hang", true}}})),
         "Codex closed before the turn finished"},
        {"only garbage",
         json::array({{{"read", 1}}, {{"raw", "thread 'main' panicked"}}, {{"raw", "{"}}, {{"exit", 101}}}),
         "Codex closed before the turn finished"},
        {"refuses to initialize",
         json::array({{{"read", 1}},
                      {{"send", {{"id", "init"}, {"error", {{"code", -32000}, {"message", "Not signed in"}}}}}}}),
         "Not signed in"},
        {"error without a message",
         json::array({{{"read", 1}}, {{"send", {{"id", "init"}, {"error", {{"code", -32000}}}}}}}),
         "The Codex request failed"},
        {"never answers", json::array({{{"read", 1}}, {{"hang", true}}}),
         "Timed out starting Codex. Check the CLI and sign-in in Settings."},
        {"starts the thread but never the turn",
         json::array({{{"read", 1}},
                      {{"send", {{"id", "init"}, {"result", json::object()}}}},
                      {{"read", 2}},
                      {{"send", {{"id", "thread"}, {"result", {{"thread", {{"id", "T"}}}}}}}}}),
         "Timed out starting Codex. Check the CLI and sign-in in Settings."},
        {"thread without an id",
         json::array({{{"read", 1}},
                      {{"send", {{"id", "init"}, {"result", json::object()}}}},
                      {{"read", 2}},
                      {{"send", {{"id", "thread"}, {"result", {{"thread", nullptr}}}}}}}),
         "Missing Codex thread ID"},
    };
    expect_failures("codex", codex_driver(400ms), cases);
}

TEST_F(PeerTest, StopDuringACodexTurnInterruptsIt) {
    json steps = codex_handshake_steps();
    steps.push_back({{"send", {{"method", "turn/started"}, {"params", {{"threadId", "T"}, {"turn", {{"id", "U"}}}}}}}});
    steps.push_back({{"read", 1}});
    steps.push_back({{"hang", true}});
    FakePeer peer(steps);
    auto req = turn_request("codex", cwd.path(), "go");
    DriverRun run(req, peer.command(), codex_driver());
    ASSERT_TRUE(events.wait_line(req.run_id, [](const json& l) { return l.value("method", "") == "turn/started"; }));
    run.stop();
    ASSERT_TRUE(run.finish().ok());
    auto written = peer.written();
    EXPECT_NE(written.find(R"({"id":"stop","method":"turn/interrupt","params":{"threadId":"T","turnId":"U"}})"
                           "\n"),
              std::string::npos);
}

}  // namespace
