// The Codex driver's decisions, fed message by message through a real inbox with the child's
// side recorded: handshake, thread and turn filtering, server requests, host commands, stops.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codex/codex_driver.h"
#include "codex/codex_protocol.h"
#include "support/inbox_feed.h"

namespace {

using brindlex::OneShotStatus;
using brindlex::codex::DriverPorts;
using brindlex::codex::SessionOptions;
using nlohmann::json;
using namespace std::chrono_literals;
using Answers = std::map<std::string, std::vector<std::string>>;

// These two ids are also spelled out inside the expected JSON strings further down, so changing a
// value here means editing those strings too.
constexpr const char* kThread = "th-1";
constexpr const char* kTurn = "tu-1";

// The default nlohmann object keeps its keys sorted, so the order of members in these braces
// doesn't matter to the tests that compare dump() text.
json response(const char* id, json result) { return {{"id", id}, {"result", std::move(result)}}; }
json note(const char* method, json params) { return {{"method", method}, {"params", std::move(params)}}; }
// The id is json rather than text because the tests need number ids as well as string ids, and the
// difference between 0 and "0" matters.
json request(json id, const char* method, json params) {
    return {{"id", std::move(id)}, {"method", method}, {"params", std::move(params)}};
}
// Overwrites any threadId or turnId already in params, so a line meant for another thread or turn
// has to be built without this helper. params must be an object.
json in_turn(json params = json::object()) {
    params["threadId"] = kThread;
    params["turnId"] = kTurn;
    return params;
}

// A test queues the whole conversation first, then calls drive() once and looks at what was
// recorded. The port lambdas hold this, so the harness has to stay in place while the session
// runs.
struct Harness : brindlex::test::InboxFeed {
    std::vector<json> written;
    std::vector<json> emitted;
    // While set, each write fails with this text and the message isn't recorded in written.
    std::optional<std::string> write_error;
    // Refusal is the default, so a browser tool is accepted only in a test that asks for it.
    bool browser_verdict = false;
    std::vector<std::pair<std::string, json>> browser_calls;
    SessionOptions options;

    Harness() {
        options.cwd = "/work/p";
        options.access = "auto";
        // Bounds a script that never supplies the turn answer: the run then fails with the timeout
        // message instead of waiting on.
        options.start_deadline = 2s;
    }

    DriverPorts ports() {
        DriverPorts p;
        p.write = [this](const json& value) -> brindlex::Result<void> {
            if (write_error) return brindlex::fail(*write_error);
            written.push_back(value);
            return {};
        };
        p.emit = [this](const json& value) { emitted.push_back(value); };
        // json::array states the list outright, since with bare nested braces nlohmann has to
        // guess between an array and an object. The same item is expected back as the input of
        // turn/start.
        p.turn_input = [] {
            return brindlex::Result<json>(
                json::array({{{"type", "text"}, {"text", "the prompt"}, {"text_elements", json::array()}}}));
        };
        p.offer_allowance = [](json line) {
            line["brindlexAllowance"] = nullptr;
            return line;
        };
        // The call is recorded before the verdict is returned, so refused tools show up in
        // browser_calls as well.
        p.browser_tool_allowed = [this](std::string_view tool, const json& args) {
            browser_calls.emplace_back(std::string(tool), args);
            return browser_verdict;
        };
        return p;
    }

    // The answers that bring the run to a turn in progress.
    void handshake(json thread_result = {
                       {"thread", {{"id", kThread}}}, {"model", "gpt-x"}, {"reasoningEffort", "high"}}) {
        // Only queues the answers; nothing runs until drive(). The ids have to equal those the
        // driver puts on its own requests, because that is how an answer finds its request.
        line(response("init", {{"userAgent", "codex"}}));
        line(response("thread", std::move(thread_result)));
        line(response("turn", {{"turn", {{"id", kTurn}}}}));
    }
    // The turn id sits inside a turn object here, not in a top-level turnId as on item
    // notifications. Both ids must match the running turn, or the driver reads on past this line.
    void complete() { line(note("turn/completed", {{"threadId", kThread}, {"turn", {{"id", kTurn}}}})); }

    // Returns when the session has ended or failed, so everything the driver should read must
    // already be queued. p is a named local so that the ports last for the whole call.
    brindlex::Result<void> drive() {
        auto p = ports();
        return brindlex::codex::run_codex_session(options, p, inbox.second);
    }
    // The index follows the order in which the test queued its host commands. The wait is zero, so
    // call this only after drive(). "closed" means the run let go of the command without
    // answering, while an error answer comes back as its message.
    std::string reply(std::size_t i) {
        auto outcome = replies.at(i).wait_for(0s);
        if (outcome.status == OneShotStatus::Closed) return "closed";
        if (outcome.status == OneShotStatus::TimedOut) return "no reply";
        return outcome.value->ok() ? "ok" : outcome.value->message();
    }
    // Messages written after initialize, initialized, the thread request and the turn start.
    std::vector<std::string> written_after_start() const {
        // Starting at 4 holds for a request sent between the thread and turn answers too, because
        // the driver has already written its turn start by then. A run that ended earlier gives an
        // empty list.
        std::vector<std::string> out;
        for (std::size_t i = 4; i < written.size(); ++i) out.push_back(written[i].dump());
        return out;
    }
    std::vector<std::string> emitted_methods() const {
        std::vector<std::string> out;
        // A line without a method becomes "?", which shows up as a mismatch in the compared list
        // instead of an exception.
        for (const auto& value : emitted) out.push_back(value.value("method", "?"));
        return out;
    }
};

// Shows where each option goes: the model into thread/start and the effort into turn/start. The
// session line takes its values from Codex's thread answer instead, so it reports effort "high"
// although "low" was asked for.
TEST(CodexDriver, OrdinaryRunWritesTheHandshakeInOrder) {
    Harness run;
    run.options.model = "gpt-x";
    run.options.effort = "low";
    run.handshake();
    run.complete();
    ASSERT_TRUE(run.drive().ok());
    std::vector<std::string> text;
    for (const auto& value : run.written) text.push_back(value.dump());
    EXPECT_EQ(text,
              (std::vector<std::string>{
                  R"({"id":"init","method":"initialize","params":{"capabilities":{"experimentalApi":true,)"
                  R"("requestAttestation":false,"requiredHumanApproval":true},"clientInfo":{"name":"brindlex",)"
                  R"("title":"Brindlex","version":"0.1.12"}}})",
                  R"({"method":"initialized","params":{}})",
                  R"({"id":"thread","method":"thread/start","params":{"approvalPolicy":"on-request",)"
                  R"("approvalsReviewer":"auto_review","cwd":"/work/p","model":"gpt-x","sandbox":"workspace-write"}})",
                  R"({"id":"turn","method":"turn/start","params":{"effort":"low","input":[{"text":"the prompt",)"
                  R"("text_elements":[],"type":"text"}],"threadId":"th-1"}})",
              }));
    // Stops the test here if a line is missing, since indexing a vector past its end is undefined.
    ASSERT_EQ(run.emitted.size(), 2u);
    EXPECT_EQ(run.emitted[0].dump(),
              R"({"method":"brindlex/session","params":{"effort":"high","model":"gpt-x","threadId":"th-1"}})");
    EXPECT_EQ(run.emitted[1]["method"], "turn/completed");
}

// Each access level sets three fields together: approval policy, reviewer and sandbox. "edits" and
// "auto" differ only in the reviewer. An empty model is left out of the params just like an absent
// one, and resuming adds threadId and excludeTurns.
TEST(CodexDriver, ThreadRequestByAccessAndResume) {
    struct Case {
        std::string access;
        std::optional<std::string> model, resume;
        std::string params;
    } cases[] = {
        {"plan", std::nullopt, std::nullopt,
         R"({"approvalPolicy":"never","approvalsReviewer":"user","cwd":"/work/p","sandbox":"read-only"})"},
        {"edits", "", std::nullopt,
         R"({"approvalPolicy":"on-request","approvalsReviewer":"user","cwd":"/work/p","sandbox":"workspace-write"})"},
        {"auto", std::nullopt, std::nullopt,
         R"({"approvalPolicy":"on-request","approvalsReviewer":"auto_review","cwd":"/work/p","sandbox":"workspace-write"})"},
        {"full", std::nullopt, "th-1",
         R"({"approvalPolicy":"never","approvalsReviewer":"user","cwd":"/work/p","excludeTurns":true,)"
         R"("sandbox":"danger-full-access","threadId":"th-1"})"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.access);
        Harness run;
        run.options.access = c.access;
        run.options.model = c.model;
        run.options.resume = c.resume;
        // This thread answer names no model or effort, so the session line below must carry null
        // for both rather than drop the keys.
        run.handshake({{"thread", {{"id", kThread}}}});
        run.complete();
        ASSERT_TRUE(run.drive().ok());
        // Index 2 is the thread request, after initialize and initialized.
        EXPECT_EQ(run.written.at(2)["method"], c.resume ? "thread/resume" : "thread/start");
        EXPECT_EQ(run.written.at(2)["params"].dump(), c.params);
        EXPECT_EQ(run.emitted.at(0).dump(),
                  R"({"method":"brindlex/session","params":{"effort":null,"model":null,"threadId":"th-1"}})");
    }
}

// Each setup queues a script that can't finish, and the session must return the expected text as
// its error. Several cases differ only in when the same event arrives, because the message depends
// on how far the run had got.
TEST(CodexDriver, RunFailures) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> setup;
        std::string expected;
    } cases[] = {
        {"initialize refused",
         [](Harness& r) {
             // The message inside an error answer becomes the error of the whole run, word for
             // word.
             r.line({{"id", "init"}, {"error", {{"code", -1}, {"message", "Not signed in"}}}});
         },
         "Not signed in"},
        {"error without message",
         [](Harness& r) {
             r.line({{"id", "thread"}, {"error", {{"code", 5}}}});
         },
         "The Codex request failed"},
        {"error with another id",
         [](Harness& r) {
             // Here the error is plain text and 42 is no id the driver used, yet the run still
             // ends, with the general message. An error for a steer is different: it goes only to
             // whoever sent the steer.
             r.line({{"id", 42}, {"error", "x"}});
         },
         "The Codex request failed"},
        {"thread without id",
         [](Harness& r) {
             r.line(response("init", json::object()));
             // An id that is a number counts as missing, since thread ids must be text.
             r.line(response("thread", {{"thread", {{"id", 3}}}}));
         },
         "Missing Codex thread ID"},
        {"turn without id",
         [](Harness& r) {
             r.line(response("init", json::object()));
             r.line(response("thread", {{"thread", {{"id", kThread}}}}));
             r.line(response("turn", {{"turn", json::object()}}));
         },
         "Missing Codex turn ID"},
        {"output ends",
         [](Harness& r) {
             // The end of the child's output and the loss of the inbox's senders are separate
             // events with separate messages. Compare the case below that drops the senders after
             // the same handshake.
             r.handshake();
             r.closed();
         },
         "Codex closed before the turn finished"},
        {"senders gone before the turn",
         [](Harness& r) {
             // Before the turn has started, losing the senders is reported with the same text as a
             // missed start deadline.
             r.line(response("init", json::object()));
             r.drop_senders();
         },
         "Timed out starting Codex. Check the CLI and sign-in in Settings."},
        {"senders gone during the turn",
         [](Harness& r) {
             r.handshake();
             r.drop_senders();
         },
         "Connection to Codex closed"},
        {"repeated pending id",
         [](Harness& r) {
             // The first request with id 0 is still unanswered when the second arrives. An answer
             // to 0 could then mean either of them, so the run fails even though the methods
             // differ.
             r.handshake();
             r.line(request(0, "item/commandExecution/requestApproval", in_turn()));
             r.line(request(0, "item/fileChange/requestApproval", in_turn()));
         },
         "Codex repeated a pending request ID"},
        {"compact without resume",
         [](Harness& r) {
             // Without a thread to resume, Codex opens a new one, which can't be the session the
             // host wanted compacted.
             r.options.compact = true;
             r.handshake();
         },
         "Cannot compact a different session"},
        {"compact of another thread",
         [](Harness& r) {
             r.options.compact = true;
             // The handshake answers with th-1, not the th-0 asked for, so the driver must refuse
             // instead of compacting whatever thread it was given.
             r.options.resume = "th-0";
             r.handshake();
         },
         "Cannot compact a different session"},
        {"write fails", [](Harness& r) { r.write_error = "Broken pipe (os error 32)"; }, "Broken pipe (os error 32)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness run;
        c.setup(run);
        auto result = run.drive();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), c.expected);
    }
}

// The thread answer doesn't end the start deadline; only a turn id does. The error text is the
// same as when the senders are gone, so the elapsed time is what shows that the driver really
// waited.
TEST(CodexDriver, StartDeadlineRunsUntilTheTurnHasAnId) {
    Harness run;
    run.options.start_deadline = 150ms;
    run.line(response("init", json::object()));
    run.line(response("thread", {{"thread", {{"id", kThread}}}}));
    auto began = std::chrono::steady_clock::now();
    auto result = run.drive();
    auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Timed out starting Codex. Check the CLI and sign-in in Settings.");
    // Leaves 10 ms of slack below the 150 ms deadline. The upper bound is under the harness
    // default of 2 s, so it also shows that this test's own value was used.
    EXPECT_GE(took, 140ms);
    EXPECT_LT(took, 1s);
}

// Account rate limits pass whatever thread they name. The other forwarded methods need the known
// thread and, when they name a turn, the current one.
TEST(CodexDriver, NotificationFiltering) {
    Harness run;
    run.line(
        note("account/rateLimits/updated", {{"rateLimits", json::object()}}));  // before any thread: still forwarded
    run.line(note("item/started", {{"threadId", kThread}}));                    // thread not known yet
    run.line(response("init", json::object()));
    run.line(response("thread", {{"thread", {{"id", kThread}}}}));
    // Arrives before the answer to turn/start, when the driver hasn't yet had the turn id from
    // that answer, and must still be forwarded.
    run.line(note("turn/started", {{"threadId", kThread}, {"turn", {{"id", kTurn}}}}));
    run.line(response("turn", {{"turn", {{"id", kTurn}}}}));
    // Right turn but wrong thread, then right thread but wrong turn: either mismatch alone is
    // enough to drop the line.
    run.line(note("item/started", {{"threadId", "other"}, {"turnId", kTurn}}));
    run.line(note("item/started", {{"threadId", kThread}, {"turnId", "tu-0"}}));
    run.line(note("item/started", {{"threadId", kThread}, {"turnId", kTurn}, {"n", 1}}));
    run.line(note("item/completed", {{"threadId", kThread}, {"n", 2}}));  // no turnId: forwarded
    run.line(note("thread/status/changed", in_turn()));                   // not a forwarded method
    run.line(note("item/agentMessage/delta", in_turn()));
    // An error notification is passed on like any other and doesn't end the run, unlike an error
    // answer to one of the handshake requests.
    run.line(note("error", in_turn()));
    // The end of another turn is neither forwarded nor taken as the end of this run.
    run.line(note("turn/completed", {{"threadId", kThread}, {"turn", {{"id", "tu-0"}}}}));
    run.line(note("account/rateLimits/updated", {{"threadId", "other"}}));
    run.complete();
    run.line(note("item/started", in_turn()));  // after the end: not read
    ASSERT_TRUE(run.drive().ok());
    // item/started is queued five times and expected once, for the line with n set to 1.
    // brindlex/session takes its place at the point where the thread answer was read.
    EXPECT_EQ(run.emitted_methods(),
              (std::vector<std::string>{"account/rateLimits/updated", "brindlex/session", "turn/started",
                                        "item/started", "item/completed", "item/agentMessage/delta", "error",
                                        "account/rateLimits/updated", "turn/completed"}));
}

// A request the driver won't relay still gets an answer, with the JSON-RPC code for an unknown
// method and its own id, number or text. As with notifications, a request that names no turn is
// accepted on its thread alone.
TEST(CodexDriver, ServerRequestsTheDriverDoesNotRelay) {
    // A fragment without the outer braces. Each case adds them and its id after it, which matches
    // the dump because "error" sorts before "id".
    const std::string kUnhandled = R"("error":{"code":-32601,"message":"Brindlex does not handle this request"})";
    struct Case {
        const char* name;
        // Places the request between the thread and turn answers instead of after the whole
        // handshake.
        bool before_turn;
        json line;
        std::string written;  // "" when the request is relayed
    } cases[] = {
        {"before the turn id", true, request("r", "item/commandExecution/requestApproval", in_turn()),
         R"({)" + kUnhandled + R"(,"id":"r"})"},
        {"another thread", false,
         request(5, "item/commandExecution/requestApproval", {{"threadId", "x"}, {"turnId", kTurn}}),
         R"({)" + kUnhandled + R"(,"id":5})"},
        {"another turn", false, request(0, "item/tool/requestUserInput", {{"threadId", kThread}, {"turnId", "tu-0"}}),
         R"({)" + kUnhandled + R"(,"id":0})"},
        {"another method", false, request("d", "item/tool/call", in_turn()), R"({)" + kUnhandled + R"(,"id":"d"})"},
        {"another server's form", false,
         request("e", "mcpServer/elicitation/request", in_turn({{"serverName", "other"}, {"mode", "form"}})),
         R"({)" + kUnhandled + R"(,"id":"e"})"},
        {"relayed without turn id", false, request(1, "item/permissions/requestApproval", {{"threadId", kThread}}), ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness run;
        if (c.before_turn) {
            run.line(response("init", json::object()));
            run.line(response("thread", {{"thread", {{"id", kThread}}}}));
            // The line names the very turn that is about to start, but the driver doesn't know
            // that id yet, so it refuses.
            run.line(c.line);
            run.line(response("turn", {{"turn", {{"id", kTurn}}}}));
        } else {
            run.handshake();
            run.line(c.line);
        }
        run.complete();
        ASSERT_TRUE(run.drive().ok());
        if (c.written.empty()) {
            EXPECT_TRUE(run.written_after_start().empty());
            EXPECT_EQ(run.emitted.at(1)["brindlexAllowance"], nullptr);
        } else {
            EXPECT_EQ(run.written_after_start(), std::vector<std::string>{c.written});
        }
    }
}

// The driver answers a browser tool confirmation itself, without relaying it. It accepts only if
// the form asks for no data, the metadata describes a tool call with a name, and the host's
// verdict is yes.
TEST(CodexDriver, BrowserToolConfirmations) {
    auto elicitation = [](json schema, json meta) {
        return request(9, "mcpServer/elicitation/request",
                       in_turn({{"serverName", "brindlex_browser"},
                                {"mode", "form"},
                                {"message", "Allow?"},
                                {"requestedSchema", std::move(schema)},
                                {"_meta", std::move(meta)}}));
    };
    // A form with nothing to fill in, which the driver can accept with empty content.
    const json kEmpty = {{"type", "object"}, {"properties", json::object()}};
    // tool_name and tool_params are what the verdict port receives as its two arguments.
    const json kTool = {
        {"codex_approval_kind", "mcp_tool_call"}, {"tool_name", "read_page"}, {"tool_params", {{"a", 1}}}};
    struct Case {
        const char* name;
        json line;
        // True in all cases but the second, so the other refusals must come from the driver's own
        // look at the form or the metadata.
        bool verdict;
        bool accepted;
    } cases[] = {
        {"allowed", elicitation(kEmpty, kTool), true, true},
        {"refused by the verdict", elicitation(kEmpty, kTool), false, false},
        {"empty required list",
         elicitation({{"type", "object"}, {"properties", json::object()}, {"required", json::array()}}, kTool), true,
         true},
        {"form asks for data", elicitation({{"type", "object"}, {"properties", {{"x", {{"type", "string"}}}}}}, kTool),
         true, false},
        {"required fields",
         elicitation({{"type", "object"}, {"properties", json::object()}, {"required", {"x"}}}, kTool), true, false},
        {"another kind", elicitation(kEmpty, {{"codex_approval_kind", "other"}, {"tool_name", "read_page"}}), true,
         false},
        {"no tool name", elicitation(kEmpty, {{"codex_approval_kind", "mcp_tool_call"}}), true, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness run;
        run.browser_verdict = c.verdict;
        run.handshake();
        run.line(c.line);
        run.complete();
        ASSERT_TRUE(run.drive().ok());
        ASSERT_EQ(run.written_after_start().size(), 1u);
        if (c.accepted) {
            EXPECT_EQ(run.written_after_start()[0], R"({"id":9,"result":{"action":"accept","content":{}}})");
            EXPECT_EQ(run.browser_calls.at(0).first, "read_page");
            EXPECT_EQ(run.browser_calls.at(0).second.dump(), R"({"a":1})");
        } else {
            // A confirmation that isn't accepted gets the same error as an unhandled request, not
            // a decline in the form's own terms.
            EXPECT_EQ(run.written.back()["error"]["code"], -32601);
        }
    }
}

// The shape of the answer follows the method of the request: a decision, a set of permissions or a
// map of answers. A command that doesn't fit the request fails on the host's side and writes
// nothing to Codex.
TEST(CodexDriver, AnswersToRelayedRequests) {
    // If Codex lists its decisions, the choice must be among them. A decline missing from the list
    // becomes "cancel" when that is offered, but an accept has no substitute. A value that isn't a
    // list is ignored. Refused permissions are sent as an empty set, not as a decline.
    struct Case {
        const char* name;
        const char* method;
        json params;
        std::function<void(Harness&)> command;
        // What the host's caller gets back, as turned into text by Harness::reply.
        std::string reply;
        std::string result;  // the `result` written, or "" when nothing is written
    } cases[] = {
        {"accept", "item/commandExecution/requestApproval", json::object(), [](Harness& r) { r.approve(0, true); },
         "ok", R"({"decision":"accept"})"},
        {"decline", "item/fileChange/requestApproval", json::object(), [](Harness& r) { r.approve(0, false); }, "ok",
         R"({"decision":"decline"})"},
        {"decline falls back to cancel",
         "item/commandExecution/requestApproval",
         {{"availableDecisions", {"accept", {{"acceptWithExecpolicyAmendment", json::object()}}, "cancel"}}},
         [](Harness& r) { r.approve(0, false); },
         "ok",
         R"({"decision":"cancel"})"},
        {"decline not offered",
         "item/commandExecution/requestApproval",
         {{"availableDecisions", {"accept"}}},
         [](Harness& r) { r.approve(0, false); },
         "Codex didn't offer this decision",
         ""},
        {"accept not offered",
         "item/commandExecution/requestApproval",
         {{"availableDecisions", {"decline", "cancel"}}},
         [](Harness& r) { r.approve(0, true); },
         "Codex didn't offer this decision",
         ""},
        {"decisions not a list",
         "item/commandExecution/requestApproval",
         {{"availableDecisions", "accept"}},
         [](Harness& r) { r.approve(0, false); },
         "ok",
         R"({"decision":"decline"})"},
        {"grant permissions",
         "item/permissions/requestApproval",
         {{"permissions", {{"network", {{"enabled", true}}}}}},
         [](Harness& r) { r.approve(0, true); },
         "ok",
         R"({"permissions":{"network":{"enabled":true}},"scope":"turn"})"},
        {"refuse permissions",
         "item/permissions/requestApproval",
         {{"permissions", {{"network", {{"enabled", true}}}}}},
         [](Harness& r) { r.approve(0, false); },
         "ok",
         R"({"permissions":{},"scope":"turn"})"},
        {"grant without permissions", "item/permissions/requestApproval", json::object(),
         [](Harness& r) { r.approve(0, true); }, "ok", R"({"permissions":null,"scope":"turn"})"},
        {"answers", "item/tool/requestUserInput", json::object(),
         [](Harness& r) {
             // Each question's list is wrapped in an object of its own, so size with S and M
             // becomes {"answers":["S","M"]}.
             r.answer(0, Answers{{"color", {"Red"}}, {"size", {"S", "M"}}});
         },
         "ok", R"({"answers":{"color":{"answers":["Red"]},"size":{"answers":["S","M"]}}})"},
        {"approval of a question", "item/tool/requestUserInput", json::object(), [](Harness& r) { r.approve(0, true); },
         "This request has changed", ""},
        {"answers to an approval", "item/commandExecution/requestApproval", json::object(),
         [](Harness& r) {
             r.answer(0, Answers{{"a", {"b"}}});
         },
         "This request has changed", ""},
        {"text id does not match 0", "item/commandExecution/requestApproval", json::object(),
         [](Harness& r) { r.approve("0", true); }, "This request has expired", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness run;
        run.handshake();
        // Id 0 is used on purpose: it's a valid id that a test for truth would take as absent.
        run.line(request(0, c.method, in_turn(c.params)));
        // The command is queued after the request, so the request is pending when the driver reads
        // it.
        c.command(run);
        run.complete();
        ASSERT_TRUE(run.drive().ok());
        EXPECT_EQ(run.reply(0), c.reply);
        if (c.result.empty()) {
            EXPECT_TRUE(run.written_after_start().empty());
        } else {
            // The id has to come back as the number 0, not as text.
            EXPECT_EQ(run.written_after_start(), std::vector<std::string>{R"({"id":0,"result":)" + c.result + "}"});
        }
    }
}

// A request stays open until it is answered successfully or Codex reports it resolved. After
// either, a further command for the same id is told that it has expired.
TEST(CodexDriver, ResolvedAndAnsweredRequestsExpire) {
    Harness run;
    run.handshake();
    // Only "accept" is offered, with no "cancel" to fall back on, so the decline that follows
    // can't be sent.
    run.line(request(0, "item/commandExecution/requestApproval", in_turn({{"availableDecisions", {"accept"}}})));
    run.approve(0, false);  // refused: stays pending
    run.approve(0, true);
    run.approve(0, true);  // already answered
    run.line(request("r2", "item/fileChange/requestApproval", in_turn()));
    // Codex closes r2 before the host has answered, so the approval after this line comes too
    // late.
    run.line(note("serverRequest/resolved", {{"threadId", kThread}, {"requestId", "r2"}}));
    run.approve("r2", true);
    run.complete();
    ASSERT_TRUE(run.drive().ok());
    EXPECT_EQ(run.reply(0), "Codex didn't offer this decision");
    EXPECT_EQ(run.reply(1), "ok");
    EXPECT_EQ(run.reply(2), "This request has expired");
    EXPECT_EQ(run.reply(3), "This request has expired");
    // Four commands lead to one written answer. The failed decline, the second approval and the
    // late one for r2 must all leave no trace here.
    EXPECT_EQ(run.written_after_start(), std::vector<std::string>{R"({"id":0,"result":{"decision":"accept"}})"});
    EXPECT_EQ(
        run.emitted_methods(),
        (std::vector<std::string>{"brindlex/session", "item/commandExecution/requestApproval",
                                  "item/fileChange/requestApproval", "serverRequest/resolved", "turn/completed"}));
}

// A steer's caller gets its reply when Codex answers that steer, not when the message is written.
// Answers are matched by id, and an error for one steer leaves the run going.
TEST(CodexDriver, SteeringWaitsForCodexToAnswer) {
    Harness run;
    run.line(response("init", json::object()));
    // Read before there is a thread or a turn, so it's refused at once and nothing is written for
    // it.
    run.steer("too early");
    run.line(response("thread", {{"thread", {{"id", kThread}}}}));
    run.line(response("turn", {{"turn", {{"id", kTurn}}}}));
    // Blank text is refused with the same message even though the turn is running, and it uses up
    // no number: the next steer is still steer-1. Other text is sent as typed, including its outer
    // spaces.
    run.steer(" \n\t");
    run.steer("  go left ");
    run.steer("go right");
    // The answers come in reverse order, so a driver that matched them by arrival would give each
    // caller the other's result.
    run.line({{"id", "steer-2"}, {"error", {{"code", -32600}, {"message", "no active turn"}}}});
    run.line({{"id", "steer-1"}, {"result", {{"turnId", kTurn}}}});
    run.complete();
    ASSERT_TRUE(run.drive().ok());
    EXPECT_EQ(run.reply(0), "Wait for Codex to start before steering");
    EXPECT_EQ(run.reply(1), "Wait for Codex to start before steering");
    EXPECT_EQ(run.reply(2), "ok");
    EXPECT_EQ(run.reply(3), "no active turn");
    EXPECT_EQ(
        run.written_after_start(),
        (std::vector<std::string>{
            R"({"id":"steer-1","method":"turn/steer","params":{"expectedTurnId":"tu-1","input":[{"text":"  go left ",)"
            R"("text_elements":[],"type":"text"}],"threadId":"th-1"}})",
            R"({"id":"steer-2","method":"turn/steer","params":{"expectedTurnId":"tu-1","input":[{"text":"go right",)"
            R"("text_elements":[],"type":"text"}],"threadId":"th-1"}})"}));
}

// If the turn ends first, the waiting caller sees its reply channel close instead of getting a
// made-up result. The run itself still counts as a success.
TEST(CodexDriver, UnansweredSteerClosesWithTheRun) {
    Harness run;
    run.handshake();
    run.steer("go");
    run.complete();
    ASSERT_TRUE(run.drive().ok());
    EXPECT_EQ(run.reply(0), "closed");
}

TEST(CodexDriver, Stops) {
    {
        SCOPED_TRACE("before the turn has an id");
        Harness run;
        run.line(response("init", json::object()));
        // No thread or turn answer is queued after this, so the stop alone has to end the run, and
        // without an error.
        run.stop();
        ASSERT_TRUE(run.drive().ok());
        EXPECT_EQ(run.written.size(), 3u);  // initialize, initialized, thread start: no interrupt
    }
    {
        SCOPED_TRACE("during the turn");
        Harness run;
        run.handshake();
        // Now there is a turn to name, so the driver asks Codex to interrupt it.
        run.stop();
        run.complete();
        ASSERT_TRUE(run.drive().ok());
        EXPECT_EQ(run.written_after_start(),
                  std::vector<std::string>{
                      R"({"id":"stop","method":"turn/interrupt","params":{"threadId":"th-1","turnId":"tu-1"}})"});
        // The one emitted line is brindlex/session. The turn/completed queued after the stop isn't
        // forwarded.
        EXPECT_EQ(run.emitted.size(), 1u);
    }
}

// Compaction sends its own request in place of turn/start. The answer to that request carries no
// turn id, so the driver takes it from turn/started and ends only when that same turn completes.
TEST(CodexDriver, CompactionEndsWithTheTurnItStarted) {
    Harness run;
    run.options.compact = true;
    // Must equal the id in the thread answer, or the run fails as a different session.
    run.options.resume = kThread;
    run.line(response("init", json::object()));
    run.line(response("thread", {{"thread", {{"id", kThread}}}}));
    run.line(response("compact", json::object()));
    run.line(note("turn/started", {{"threadId", kThread}, {"turn", {{"id", "tu-c"}}}}));
    // tu-x is on the right thread but isn't the turn just started, so it must be dropped without
    // ending the run.
    run.line(note("turn/completed", {{"threadId", kThread}, {"turn", {{"id", "tu-x"}}}}));
    run.line(note("turn/completed", {{"threadId", kThread}, {"turn", {{"id", "tu-c"}}}}));
    ASSERT_TRUE(run.drive().ok());
    EXPECT_EQ(run.written.at(2)["method"], "thread/resume");
    EXPECT_EQ(run.written.at(3).dump(),
              R"({"id":"compact","method":"thread/compact/start","params":{"threadId":"th-1"}})");
    // Nothing is written after the compact request, so no ordinary turn is started as well.
    EXPECT_EQ(run.written.size(), 4u);
    EXPECT_EQ(run.emitted_methods(), (std::vector<std::string>{"brindlex/session", "turn/started", "turn/completed"}));
}

// "edit" is one letter short of the valid "edits". It must fail with its own message, not fall
// back to some default level. No thread answer is queued, so the error has to come before one is
// needed.
TEST(CodexDriver, UnknownAccessLevelFails) {
    Harness run;
    run.options.access = "edit";
    run.line(response("init", json::object()));
    auto result = run.drive();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Unknown access mode");
}

}  // namespace
