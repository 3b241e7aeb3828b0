// Whole Codex turns with the real `codex app-server` against the loopback mock model server,
// through agent_send, agent_control and agent_stop: a text reply, a command approval allowed and
// one denied, a question answered, a stop in the middle of a turn, a resumed thread and a steered
// turn. Every conversation is recorded on the way and checked against the protocol schema that
// the installed codex prints.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <sstream>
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

// Drives the agent runner with the real Codex executable while a scripted mock plays the model. In
// each test start() has to come first: it builds a private home, points Codex at the mock and puts
// a recording wrapper in the executable's place. A test then starts a run, waits in the shared
// event log for the line it needs, reacts through agent_control or agent_stop, and waits for the
// exit. The wrapper's transcript ties both ends together, since tests read it back to see what the
// driver sent and TearDown hands it to the schema check.
[[maybe_unused]] const bool kServesBrowserMode = brindlex::test::serve_browser_mode_when_asked();

class RealCodex : public ::testing::Test {
  protected:
    // Call this before any run starts, because the child process inherits the environment set
    // here. The script maps a service to its replies in order: each object in the "openai" array
    // is one reply, with a "text" or a "call" and possibly a "hang". The function returns void
    // because ASSERT_GT can only be used in such a function.
    void start(const json& script) {
        brindlex::test::ignore_sigpipe();
        mock_.emplace(script);
        ASSERT_GT(mock_->port(), 0);
        // Codex warns about a home or temporary folder under /tmp, so both live under HOME.
        std::string codex_home = root_ / "codex-home";
        std::filesystem::create_directories(codex_home);
        std::filesystem::create_directories(root_ / "tmp");
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(project());
        // Questions outside plan mode, so a default turn can ask one.
        brindlex::test::write_codex_mock_config(codex_home, mock_->base_url(),
                                                "default_mode_request_user_input = true\n");
        // root_ was created with the fixture, while HOME still had its real value, so redirecting
        // HOME now does not move it.
        env_.emplace_back("HOME", root_ / "home");
        env_.emplace_back("CODEX_HOME", codex_home);
        env_.emplace_back("TMPDIR", root_ / "tmp");
        env_.emplace_back("BRINDLEX_MOCK_KEY", "sk-test-not-a-key");
        // The executable setting points at a recorder in front of the real codex.
        brindlex::test::write_file(wrapper(),
                                   "#!/bin/sh\nexec /usr/bin/python3 " + brindlex::test::peer_script("tee_peer.py") +
                                       " " + transcript() + " " + brindlex::test::codex_cli() + " \"$@\"\n",
                                   0755);
    }
    std::string project() const { return root_ / "project"; }
    // A shell script that execs the Python recorder with the transcript path, the real codex path
    // and then "$@", so the driver's own arguments follow as they came.
    std::string wrapper() const { return root_ / "codex-recorded"; }
    // One transcript spans all the runs of a test: the approval test expects the decisions of both
    // its runs in it.
    std::string transcript() const { return root_ / "transcript.jsonl"; }

    // The binary must be the wrapper; with the plain codex path nothing would be recorded, and
    // TearDown would skip the schema check for want of a transcript.
    brindlex::TurnRequest request(const std::string& prompt, const std::string& access = "edits") {
        auto req = brindlex::test::turn_request("codex", project(), prompt, access);
        req.binary = wrapper();
        return req;
    }
    // A timeout gives back a null JSON value. Reading ["code"] from it yields null, which is not
    // equal to 0, so the caller's own check fails too instead of crashing.
    nlohmann::ordered_json run_to_end(const brindlex::TurnRequest& req) {
        auto started = brindlex::start_agent_run(req, agents_);
        EXPECT_TRUE(started.ok()) << started.message();
        auto exit = events_.wait_exit(req.run_id, 90s);
        EXPECT_TRUE(exit) << "no agent://exit";
        return exit.value_or(nlohmann::ordered_json());
    }
    // Returns the first matching line, or nothing after 60 seconds. Replies carry no "method", so
    // the empty default lets the search pass over them.
    std::optional<json> wait_method(const brindlex::TurnRequest& req, const std::string& method) {
        return events_.wait_line(
            req.run_id, [&](const json& l) { return l.value("method", "") == method; }, 60s);
    }
    // "out" is what the driver wrote to Codex and "in" is what Codex wrote back. Entries without
    // "msg" are passed over.
    std::vector<json> recorded(const std::string& direction) {
        std::vector<json> out;
        std::istringstream in(brindlex::test::read_file(transcript()));
        for (std::string line; std::getline(in, line);) {
            auto entry = json::parse(line);
            if (entry["dir"] == direction && entry.contains("msg")) out.push_back(entry["msg"]);
        }
        return out;
    }
    // Joins the input of every model request into one text for searching. dump() escapes quotes,
    // so JSON carried inside a string shows up here with backslashes.
    std::string model_inputs() {
        std::string all;
        for (const auto& r : mock_->requests())
            if (r.value("service", "") == "openai" && r["body"].is_object()) all += r["body"]["input"].dump();
        return all;
    }
    // What the driver wrote and read, against the schema of the codex under test.
    void check_schema() {
        std::string schema = root_ / "schema";
        auto generated = brindlex::test::run_process(
            {brindlex::test::codex_cli(), "app-server", "generate-json-schema", "--out", schema});
        // Without a generated schema the checker would have nothing to compare with, so a failure
        // ends the check here.
        ASSERT_EQ(generated.status, 0) << generated.err;
        auto checked = brindlex::test::run_process(
            {"/usr/bin/python3", brindlex::test::peer_script("codex_schema_check.py"), schema, transcript()});
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    }
    // GoogleTest also calls this after a failed test body, so a broken conversation is still
    // checked. The guard covers tests that ended before start() or before the wrapper ever ran.
    // The environment is still the private one, as the members are destroyed later.
    void TearDown() override {
        if (mock_ && std::filesystem::exists(transcript())) check_schema();
    }

    // Members are destroyed from the bottom up, so the agents go first, while the event log, the
    // mock and the folder they use still exist.
    TempDir root_{true};
    std::optional<MockModels> mock_;
    // A list builds its elements in place and never moves them, so ScopedEnv need not be movable.
    std::list<ScopedEnv> env_;
    EventLog events_;
    brindlex::Agents agents_ = brindlex::test::new_agents();
};

// Asking for escalated permissions is what makes Codex request an approval instead of just running
// the command in its sandbox.
json shell_call(const std::string& command) {
    return {{"name", "exec_command"},
            {"arguments",
             {{"cmd", command}, {"sandbox_permissions", "require_escalated"}, {"justification", "Write a file?"}}}};
}

TEST_F(RealCodex, TextReply) {
    BRINDLEX_LOOPBACK_ONLY();
    start({{"openai", {{{"text", "Hello from mock codex."}}}}});
    auto req = request("Say hello");
    auto exit = run_to_end(req);
    EXPECT_EQ(exit["code"], 0) << exit.dump();
    auto lines = events_.lines(req.run_id);
    // The checks below index the first and last line, so the list must not be empty; session,
    // finished message and finished turn make three.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0]["method"], "brindlex/session");
    EXPECT_EQ(lines[0]["params"]["model"], "gpt-5.1-codex");
    EXPECT_EQ(lines.back()["method"], "turn/completed");
    bool message = false;
    for (const auto& l : lines)
        message = message || (l.value("method", "") == "item/completed" &&
                              l.dump().find("Hello from mock codex.") != std::string::npos);
    EXPECT_TRUE(message);
    EXPECT_NE(model_inputs().find("Say hello"), std::string::npos);
    // The command line's feature switch is one this codex knows: no configuration warning.
    for (const auto& m : recorded("in")) EXPECT_NE(m.value("method", ""), "configWarning") << m.dump();
    brindlex::test::save_fixture("codex-text", events_, req.run_id);
}

TEST_F(RealCodex, CommandApprovalAllowedAndDenied) {
    BRINDLEX_LOOPBACK_ONLY();
    start({{"openai",
            {{{"call", shell_call("echo hi > allowed.txt")}},
             {{"text", "Done."}},
             {{"call", shell_call("echo hi > denied.txt")}},
             {{"text", "Understood."}}}}});
    // Both passes share one mock, so the second run goes on in the script where the first left
    // off.
    for (bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "allow" : "deny");
        auto req = request(allow ? "Write allowed.txt" : "Write denied.txt");
        ASSERT_TRUE(brindlex::start_agent_run(req, agents_).ok());
        auto approval = wait_method(req, "item/commandExecution/requestApproval");
        ASSERT_TRUE(approval);
        // Codex numbers its requests from 0 in each session.
        EXPECT_EQ((*approval)["id"], 0);
        ASSERT_TRUE((*approval)["brindlexAllowance"].is_object()) << approval->dump();
        EXPECT_EQ((*approval)["brindlexAllowance"]["provider"], "codex");
        // The answer carries the id of the request it belongs to, and Codex holds the command back
        // until it arrives.
        auto answered = brindlex::agent_control(agents_, req.thread_id, req.run_id,
                                                HostCommand{HostCommand::Approval{(*approval)["id"], allow}});
        EXPECT_TRUE(answered.ok()) << answered.message();
        auto exit = events_.wait_exit(req.run_id, 60s);
        ASSERT_TRUE(exit);
        // A denial is a normal outcome of a turn, so the exit code is 0 in both passes.
        EXPECT_EQ((*exit)["code"], 0) << exit->dump();
        brindlex::test::save_fixture(allow ? "codex-approval-allow" : "codex-approval-deny", events_, req.run_id);
    }
    EXPECT_TRUE(std::filesystem::exists(project() + "/allowed.txt"));
    EXPECT_FALSE(std::filesystem::exists(project() + "/denied.txt"));
    // Codex offers no plain "decline" for commands; saying no is its "cancel".
    std::vector<std::string> decisions;
    // The transcript holds both runs in order, so the allowed decision comes before the denied
    // one.
    for (const auto& m : recorded("out"))
        if (m.contains("result") && m["result"].contains("decision")) decisions.push_back(m["result"]["decision"]);
    EXPECT_EQ(decisions, (std::vector<std::string>{"accept", "cancel"}));
}

TEST_F(RealCodex, QuestionAnswered) {
    BRINDLEX_LOOPBACK_ONLY();
    json ask = {
        {"name", "request_user_input"},
        {"namespace", "message_user"},
        {"arguments",
         {{"questions",
           {{{"id", "color"},
             {"header", "Color"},
             {"question", "Which color?"},
             {"options",
              {{{"label", "Red"}, {"description", "Warm"}}, {{"label", "Blue"}, {"description", "Cool"}}}}}}}}}};
    start({{"openai", {{{"call", ask}}, {{"text", "Red it is."}}}}});
    auto req = request("Pick a color");
    ASSERT_TRUE(brindlex::start_agent_run(req, agents_).ok());
    auto asked = wait_method(req, "item/tool/requestUserInput");
    ASSERT_TRUE(asked);
    // Only command approvals carry an allowance here. Indexing a missing key of a mutable json
    // gives null, so this holds whether the field is absent or null.
    EXPECT_TRUE((*asked)["brindlexAllowance"].is_null());
    // An approval is the wrong kind of answer for a question. It must be refused without using up
    // the request, since the real answer below goes to the same id.
    auto wrong = brindlex::agent_control(agents_, req.thread_id, req.run_id,
                                         HostCommand{HostCommand::Approval{(*asked)["id"], true}});
    EXPECT_EQ(wrong.message(), "This request has changed");
    auto answered = brindlex::agent_control(agents_, req.thread_id, req.run_id,
                                            HostCommand{HostCommand::Answers{(*asked)["id"], {{"color", {"Red"}}}}});
    EXPECT_TRUE(answered.ok()) << answered.message();
    auto exit = events_.wait_exit(req.run_id, 60s);
    ASSERT_TRUE(exit);
    EXPECT_EQ((*exit)["code"], 0) << exit->dump();
    // The answer reaches the model as JSON text inside a JSON string, hence the escaped quotes in
    // the search text.
    EXPECT_NE(model_inputs().find(R"({\"answers\":{\"color\":{\"answers\":[\"Red\"]}}})"), std::string::npos)
        << model_inputs();
    brindlex::test::save_fixture("codex-question", events_, req.run_id);
}

TEST_F(RealCodex, StopInTheMiddleOfATurn) {
    BRINDLEX_LOOPBACK_ONLY();
    start({{"openai", {{{"text", "Thinking about it for a long while"}, {"hang", 30}}}}});
    auto req = request("Think");
    ASSERT_TRUE(brindlex::start_agent_run(req, agents_).ok());
    // The first delta proves that the turn is under way; an earlier stop would test the start-up
    // path instead.
    ASSERT_TRUE(wait_method(req, "item/agentMessage/delta"));
    auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(brindlex::agent_stop(agents_, req.thread_id, req.run_id));
    auto exit = events_.wait_exit(req.run_id, 10s);
    ASSERT_TRUE(exit);
    // The scripted reply hangs for longer than this, so a quick exit must come from the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_EQ((*exit)["code"], 0) << exit->dump();
    // The exit alone could also come from a killed process; the recorded request shows that the
    // driver asked Codex to interrupt the turn.
    bool interrupted = false;
    for (const auto& m : recorded("out")) interrupted = interrupted || m.value("method", "") == "turn/interrupt";
    EXPECT_TRUE(interrupted);
    brindlex::test::save_fixture("codex-stop", events_, req.run_id);
}

TEST_F(RealCodex, ResumedThread) {
    BRINDLEX_LOOPBACK_ONLY();
    start({{"openai", {{{"text", "The first answer."}}, {{"text", "The second answer."}}}}});
    auto first = request("First question");
    EXPECT_EQ(run_to_end(first)["code"], 0);
    // The session line is the first one of a run and carries the thread id that a later run needs
    // to resume.
    std::string thread = events_.lines(first.run_id).at(0)["params"]["threadId"];
    auto second = request("Second question");
    second.resume = thread;
    auto exit = run_to_end(second);
    EXPECT_EQ(exit["code"], 0) << exit.dump();
    EXPECT_EQ(events_.lines(second.run_id).at(0)["params"]["threadId"], thread);
    // The last model request belongs to the second run. Finding the first question and its answer
    // there shows that Codex reloaded the history, as the new prompt contains neither.
    auto requests = mock_->requests();
    std::string last = requests.back()["body"]["input"].dump();
    EXPECT_NE(last.find("First question"), std::string::npos);
    EXPECT_NE(last.find("The first answer."), std::string::npos);
    EXPECT_NE(last.find("Second question"), std::string::npos);
    bool resumed = false;
    for (const auto& m : recorded("out"))
        resumed = resumed || (m.value("method", "") == "thread/resume" && m["params"]["threadId"] == thread &&
                              m["params"]["excludeTurns"] == true);
    EXPECT_TRUE(resumed);
    brindlex::test::save_fixture("codex-resume", events_, second.run_id);
}

TEST_F(RealCodex, SteeredTurn) {
    BRINDLEX_LOOPBACK_ONLY();
    // The hang keeps the first turn open long enough to steer it; the second reply answers the
    // request that follows the steer.
    start({{"openai", {{{"text", "Working on it"}, {"hang", 3}}, {{"text", "Steered."}}}}});
    auto req = request("Do the thing");
    ASSERT_TRUE(brindlex::start_agent_run(req, agents_).ok());
    ASSERT_TRUE(wait_method(req, "item/agentMessage/delta"));
    auto steered = brindlex::agent_control(agents_, req.thread_id, req.run_id,
                                           HostCommand{HostCommand::Steer{"Also mention the steer"}});
    EXPECT_TRUE(steered.ok()) << steered.message();
    // Blank text is refused even while a turn is running, and with the same message as steering
    // too early.
    auto blank = brindlex::agent_control(agents_, req.thread_id, req.run_id, HostCommand{HostCommand::Steer{"  "}});
    EXPECT_EQ(blank.message(), "Wait for Codex to start before steering");
    auto exit = events_.wait_exit(req.run_id, 60s);
    ASSERT_TRUE(exit);
    EXPECT_EQ((*exit)["code"], 0) << exit->dump();
    // The first model request went out before the steer, so the text can only come from a later
    // one: it was passed on and not merely accepted.
    EXPECT_NE(model_inputs().find("Also mention the steer"), std::string::npos);
    brindlex::test::save_fixture("codex-steer", events_, req.run_id);
}

}  // namespace
