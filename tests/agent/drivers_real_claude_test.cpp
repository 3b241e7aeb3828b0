// Whole Claude Code turns with the real `claude` CLI against the loopback mock model server,
// through agent_send, agent_control and agent_stop: a text reply, a permission allowed and one
// denied, a question answered, a stop in the middle of a turn and a resumed session. (Access
// "auto" needs Anthropic's own safety check, which the mock cannot give, so "edits" asks here.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <string>

#include "agent/run/agent_control.h"
#include "agent/run/agent_send.h"
#include "agent/run/agent_stop.h"
#include "data/drivers/peer_support.h"

namespace {

using namespace std::chrono_literals;
using brindlex::HostCommand;
using brindlex::test::EventLog;
using brindlex::test::MockModels;
using brindlex::test::ScopedEnv;
using brindlex::test::TempDir;
using nlohmann::json;

[[maybe_unused]] const bool kServesBrowserMode = brindlex::test::serve_browser_mode_when_asked();

// A Claude Code installation of its own (home folder) pointed at the mock.
class RealClaude : public ::testing::Test {
  protected:
    void start(const json& script) {
        brindlex::test::ignore_sigpipe();
        mock_.emplace(script);
        ASSERT_GT(mock_->port(), 0);
        env_.emplace_back("HOME", root_ / "home");
        env_.emplace_back("ANTHROPIC_BASE_URL", mock_->base_url());
        env_.emplace_back("ANTHROPIC_API_KEY", "sk-ant-test-not-a-key");
        env_.emplace_back("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(project());
    }
    std::string project() const { return root_ / "project"; }

    brindlex::TurnRequest request(const std::string& prompt, const std::string& access) {
        auto req = brindlex::test::turn_request("claude", project(), prompt, access);
        req.binary = brindlex::test::claude_cli();
        return req;
    }
    // Starts the run and waits for its exit event.
    nlohmann::ordered_json run_to_end(const brindlex::TurnRequest& req) {
        auto started = brindlex::start_agent_run(req, agents_);
        EXPECT_TRUE(started.ok()) << started.message();
        auto exit = events_.wait_exit(req.run_id, 90s);
        EXPECT_TRUE(exit) << "no agent://exit";
        return exit.value_or(nlohmann::ordered_json());
    }
    std::optional<json> wait_line(const brindlex::TurnRequest& req, const std::function<bool(const json&)>& test) {
        return events_.wait_line(req.run_id, test, 60s);
    }
    static bool is_permission(const json& line) {
        return line.value("type", "") == "control_request" && line["request"].value("subtype", "") == "can_use_tool";
    }
    // The text of every model request's last message, as the CLI sent it.
    std::string model_requests_text() {
        std::string all;
        for (const auto& r : mock_->requests())
            if (r.value("service", "") == "anthropic" && r["body"].is_object()) all += r["body"]["messages"].dump();
        return all;
    }

    TempDir root_{true};
    std::optional<MockModels> mock_;
    std::list<ScopedEnv> env_;
    EventLog events_;
    brindlex::Agents agents_ = brindlex::test::new_agents();
};

TEST_F(RealClaude, TextReply) {
    BRINDLEX_LOOPBACK_ONLY();
    start({{"anthropic", {{{"text", "Hello from the mock."}}}}});
    auto req = request("Say hello", "edits");
    auto exit = run_to_end(req);
    EXPECT_EQ(exit["code"], 0) << exit.dump();
    auto lines = events_.lines(req.run_id);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0]["type"], "brindlex_catalog");
    EXPECT_TRUE(lines[0]["models"].is_array());
    EXPECT_TRUE(lines[0]["commands"].is_array());
    EXPECT_EQ(lines.back()["type"], "result");
    EXPECT_EQ(lines.back()["subtype"], "success");
    bool streamed = false, assistant = false;
    for (const auto& l : lines) {
        streamed = streamed || l.value("type", "") == "stream_event";
        assistant = assistant ||
                    (l.value("type", "") == "assistant" && l.dump().find("Hello from the mock.") != std::string::npos);
    }
    EXPECT_TRUE(streamed);
    EXPECT_TRUE(assistant);
    EXPECT_NE(model_requests_text().find("Say hello"), std::string::npos);
    brindlex::test::save_fixture("claude-text", events_, req.run_id);
}

TEST_F(RealClaude, PermissionAllowedAndDenied) {
    BRINDLEX_LOOPBACK_ONLY();
    // A command that is not a plain file edit, so "edits" access asks for it.
    auto writes = [](const char* file) {
        return json{{"name", "Bash"},
                    {"input",
                     {{"command", std::string("python3 -c \"open('") + file + "','w').write('hi')\""},
                      {"description", "Write a file"}}}};
    };
    json bash = writes("allowed.txt");
    json bash2 = writes("denied.txt");
    start({{"anthropic",
            {{{"text", "Writing."}, {"tool", bash}},
             {{"text", "Done."}},
             {{"text", "Writing again."}, {"tool", bash2}},
             {{"text", "Understood."}}}}});
    for (bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "allow" : "deny");
        auto req = request(allow ? "Write allowed.txt" : "Write denied.txt", "edits");
        ASSERT_TRUE(brindlex::start_agent_run(req, agents_).ok());
        auto permission = wait_line(req, is_permission);
        ASSERT_TRUE(permission);
        EXPECT_EQ((*permission)["request"]["tool_name"], "Bash");
        // Access "edits" may remember a plain command: the offer comes with the request.
        ASSERT_TRUE((*permission)["brindlexAllowance"].is_object()) << permission->dump();
        EXPECT_EQ((*permission)["brindlexAllowance"]["provider"], "claude");
        auto answered = brindlex::agent_control(agents_, req.thread_id, req.run_id,
                                                HostCommand{HostCommand::Approval{(*permission)["request_id"], allow}});
        EXPECT_TRUE(answered.ok()) << answered.message();
        auto again = brindlex::agent_control(agents_, req.thread_id, req.run_id,
                                             HostCommand{HostCommand::Approval{(*permission)["request_id"], allow}});
        EXPECT_FALSE(again.ok());
        auto exit = events_.wait_exit(req.run_id, 60s);
        ASSERT_TRUE(exit);
        EXPECT_EQ((*exit)["code"], 0) << exit->dump();
        EXPECT_EQ(events_.lines(req.run_id).back()["type"], "result");
        brindlex::test::save_fixture(allow ? "claude-permission-allow" : "claude-permission-deny", events_, req.run_id);
    }
    EXPECT_TRUE(std::filesystem::exists(project() + "/allowed.txt"));
    EXPECT_FALSE(std::filesystem::exists(project() + "/denied.txt"));
    EXPECT_NE(model_requests_text().find("Permission was declined. Stop and explain what is needed."),
              std::string::npos);
}

TEST_F(RealClaude, QuestionAnsweredInPlanAccess) {
    BRINDLEX_LOOPBACK_ONLY();
    json question = {
        {"name", "AskUserQuestion"},
        {"input",
         {{"questions",
           {{{"question", "Which color?"},
             {"header", "Color"},
             {"multiSelect", false},
             {"options",
              {{{"label", "Red"}, {"description", "Warm"}}, {{"label", "Blue"}, {"description", "Cool"}}}}}}}}}};
    start({{"anthropic", {{{"tool", question}}, {{"text", "Red it is."}}}}});
    auto req = request("Pick a color", "plan");
    ASSERT_TRUE(brindlex::start_agent_run(req, agents_).ok());
    auto asked = wait_line(req, is_permission);
    ASSERT_TRUE(asked);
    EXPECT_EQ((*asked)["request"]["tool_name"], "AskUserQuestion");
    EXPECT_TRUE((*asked)["brindlexAllowance"].is_null());
    auto declined =
        brindlex::agent_control(agents_, req.thread_id, req.run_id,
                                HostCommand{HostCommand::Answers{(*asked)["request_id"], {{"1", {"Red"}}}}});
    EXPECT_EQ(declined.message(), "Please answer each question");
    auto answered =
        brindlex::agent_control(agents_, req.thread_id, req.run_id,
                                HostCommand{HostCommand::Answers{(*asked)["request_id"], {{"0", {"Red"}}}}});
    EXPECT_TRUE(answered.ok()) << answered.message();
    auto exit = events_.wait_exit(req.run_id, 60s);
    ASSERT_TRUE(exit);
    EXPECT_EQ((*exit)["code"], 0) << exit->dump();
    auto sent = model_requests_text();
    EXPECT_NE(sent.find(R"(\"Which color?\"=\"Red\")"), std::string::npos) << sent;
    brindlex::test::save_fixture("claude-question", events_, req.run_id);
}

TEST_F(RealClaude, StopInTheMiddleOfATurn) {
    BRINDLEX_LOOPBACK_ONLY();
    start({{"anthropic", {{{"text", "Thinking about it for a long while"}, {"hang", 30}}}}});
    auto req = request("Think", "edits");
    ASSERT_TRUE(brindlex::start_agent_run(req, agents_).ok());
    ASSERT_TRUE(wait_line(req, [](const json& l) {
        return l.value("type", "") == "stream_event" && l["event"].value("type", "") == "content_block_delta";
    }));
    auto steer = brindlex::agent_control(agents_, req.thread_id, req.run_id, HostCommand{HostCommand::Steer{"faster"}});
    EXPECT_EQ(steer.message(), "Queue a follow-up for Claude Code");
    auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(brindlex::agent_stop(agents_, req.thread_id, req.run_id));
    auto exit = events_.wait_exit(req.run_id, 10s);
    ASSERT_TRUE(exit);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_EQ((*exit)["code"], 0) << exit->dump();
    EXPECT_NE(events_.lines(req.run_id).back()["type"], "result");
    brindlex::test::save_fixture("claude-stop", events_, req.run_id);
}

TEST_F(RealClaude, ResumedSession) {
    BRINDLEX_LOOPBACK_ONLY();
    start({{"anthropic", {{{"text", "The first answer."}}, {{"text", "The second answer."}}}}});
    auto first = request("First question", "edits");
    EXPECT_EQ(run_to_end(first)["code"], 0);
    std::string session;
    for (const auto& l : events_.lines(first.run_id))
        if (l.value("type", "") == "system" && l.value("subtype", "") == "init") session = l.value("session_id", "");
    ASSERT_FALSE(session.empty());

    auto second = request("Second question", "edits");
    second.resume = session;
    auto exit = run_to_end(second);
    EXPECT_EQ(exit["code"], 0) << exit.dump();
    // The resumed conversation carries the first turn to the model.
    auto requests = mock_->requests();
    ASSERT_FALSE(requests.empty());
    std::string last = requests.back()["body"]["messages"].dump();
    EXPECT_NE(last.find("First question"), std::string::npos) << last;
    EXPECT_NE(last.find("The first answer."), std::string::npos);
    EXPECT_NE(last.find("Second question"), std::string::npos);
    brindlex::test::save_fixture("claude-resume", events_, second.run_id);
}

}  // namespace
