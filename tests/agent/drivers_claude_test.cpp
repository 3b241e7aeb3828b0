// The Claude Code driver's decisions, fed message by message through a real inbox with the
// child's side recorded: handshake, permission rules, host commands, the end of the turn.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "claude/claude_driver.h"
#include "claude/claude_protocol.h"
#include "support/inbox_feed.h"

namespace {

using brindlex::HostCommand;
using brindlex::OneShotStatus;
using brindlex::claude::DriverPorts;
using brindlex::claude::SessionOptions;
using nlohmann::json;
using namespace std::chrono_literals;

// The id has to be the one the driver sends in its `initialize` request, or the answer is passed
// over. `models` and `commands` go into the brindlex_catalog event; `account` doesn't.
const json kInitResponse = json::parse(R"({"type":"control_response","response":{"subtype":"success",
  "request_id":"brindlex-init","response":{"models":[{"value":"default"}],"commands":[{"name":"compact"}],
  "account":{}}}})");

// The id is a json value so that a test can also pass a number, which the driver treats
// differently from a string. The default input is an explicit empty object, because a default json
// is null and the driver denies input that isn't an object.
json can_use_tool(json id, std::string tool, json input = json::object()) {
    return {{"type", "control_request"},
            {"request_id", std::move(id)},
            {"request", {{"subtype", "can_use_tool"}, {"tool_name", std::move(tool)}, {"input", std::move(input)}}}};
}

// Two questions, so that tests can leave one unanswered. Answers refer to them by position, as "0"
// and "1".
json question_input() {
    return json::parse(R"({"questions":[{"question":"Which color?","options":[{"label":"Red"}]},
                                        {"question":"Which size?","options":[{"label":"S"}]}]})");
}

// A run under test: the inbox the driver reads, what it wrote to the child, what it emitted.
struct Harness : brindlex::test::InboxFeed {
    std::mutex lock;  // the driver may run on a thread of its own
    // The ports fill these lists under the lock. Tests read them without it, which is correct only
    // once the session has returned or its thread has been joined; emitted_count() is there for
    // looking earlier.
    std::vector<json> written;
    std::vector<json> emitted;
    std::optional<std::string> write_error;  // every write fails with this while set
    std::vector<std::string> browser_calls;
    bool browser_verdict = false;
    // The values are given by position: the access mode, whether prompt suggestions are wanted,
    // and the timings.
    SessionOptions options{"auto", false, {}};

    // Shortens the wait for the handshake, so that a test whose answer never comes fails after two
    // seconds.
    Harness() { options.timings.start_deadline = 2s; }

    DriverPorts ports() {
        DriverPorts p;
        p.write = [this](const json& value) -> brindlex::Result<void> {
            std::lock_guard guard(lock);
            // The error is checked before the value is recorded, so `written` holds only what was
            // written successfully.
            if (write_error) return brindlex::fail(*write_error);
            written.push_back(value);
            return {};
        };
        p.emit = [this](const json& value) {
            std::lock_guard guard(lock);
            emitted.push_back(value);
        };
        p.user_content = [] { return brindlex::Result<json>(json("the prompt")); };
        // Adds a member with the value null. Its presence in an emitted request shows that the
        // request passed through this port on its way to the user.
        p.offer_allowance = [](json line) {
            line["brindlexAllowance"] = nullptr;
            return line;
        };
        p.browser_tool_allowed = [this](std::string_view tool, const json&) {
            browser_calls.emplace_back(tool);
            return browser_verdict;
        };
        return p;
    }

    // Queues the handshake answer. Lines queued before this call reach the driver before the
    // session has started, and lines queued after it reach a started one.
    void started() { line(kInitResponse); }
    std::size_t emitted_count() {
        std::lock_guard guard(lock);
        return emitted.size();
    }
    void set_write_error(std::optional<std::string> error) {
        std::lock_guard guard(lock);
        write_error = std::move(error);
    }

    brindlex::Result<void> drive() {
        auto p = ports();
        return brindlex::claude::run_claude_session(options, p, inbox.second);
    }
    // "ok", the failure text, or "closed" / "timed out" when no reply came.
    std::string reply(std::size_t i) {
        // Doesn't wait, so it gives a settled result only after the driver has dealt with the
        // command. `at` throws when a test asks for a reply to a command it never sent.
        auto outcome = replies.at(i).wait_for(0s);
        if (outcome.status == OneShotStatus::Closed) return "closed";
        if (outcome.status == OneShotStatus::TimedOut) return "timed out";
        return outcome.value->ok() ? "ok" : outcome.value->message();
    }
    std::vector<std::string> written_text() const {
        std::vector<std::string> out;
        for (const auto& value : written) out.push_back(value.dump());
        return out;
    }
};

// A result with the default subtype can be followed by a wait for a prompt suggestion; an error
// subtype ends the session at once.
json result_line(const char* subtype = "success") { return {{"type", "result"}, {"subtype", subtype}}; }

// The prompt is written only after the answer with the right id; the answer to "other" doesn't
// start anything. System output that comes earlier is passed on straight away, which puts it ahead
// of the catalogue. Once started, the driver ignores a second answer to the handshake, even an
// error, and it drops the unknown type and the array.
TEST(ClaudeDriver, HandshakeAnnouncesCatalogueThenWritesThePrompt) {
    Harness run;
    run.line(json::parse(R"({"type":"control_response","response":{"request_id":"other","subtype":"success"}})"));
    run.line({{"type", "system"}, {"subtype", "init"}});
    run.started();
    run.line(json::parse(
        R"({"type":"control_response","response":{"request_id":"brindlex-init","subtype":"error","error":"late"}})"));
    run.line({{"type", "assistant"}, {"message", {{"content", json::array()}}}});
    run.line({{"type", "mystery"}});
    run.line(json::array({1, 2}));
    run.line(result_line());
    ASSERT_TRUE(run.drive().ok());
    EXPECT_EQ(run.written_text(),
              (std::vector<std::string>{
                  R"({"request":{"subtype":"initialize"},"request_id":"brindlex-init","type":"control_request"})",
                  R"({"message":{"content":"the prompt","role":"user"},"parent_tool_use_id":null,"type":"user"})"}));
    ASSERT_EQ(run.emitted.size(), 4u);
    EXPECT_EQ(run.emitted[0].dump(), R"({"subtype":"init","type":"system"})");
    EXPECT_EQ(run.emitted[1].dump(),
              R"({"commands":[{"name":"compact"}],"models":[{"value":"default"}],"type":"brindlex_catalog"})");
    EXPECT_EQ(run.emitted[2]["type"], "assistant");
    EXPECT_EQ(run.emitted[3]["type"], "result");
}

// A successful answer without a `response` member still starts the session. The catalogue event
// keeps both keys, with null values.
TEST(ClaudeDriver, CatalogueWithoutMembersCarriesNulls) {
    Harness run;
    run.line(
        json::parse(R"({"type":"control_response","response":{"request_id":"brindlex-init","subtype":"success"}})"));
    run.line(result_line());
    ASSERT_TRUE(run.drive().ok());
    EXPECT_EQ(run.emitted.at(0).dump(), R"({"commands":null,"models":null,"type":"brindlex_catalog"})");
}

// These are the ways in which the session itself fails. The tool's error is used when it is a
// string, and the number 5 gives a general text. A failed write of the first request ends the run
// with the text of the write error.
TEST(ClaudeDriver, RunFailures) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> setup;
        std::string expected;
    } cases[] = {
        {"init error text",
         [](Harness& r) {
             r.line(json::parse(
                 R"({"type":"control_response","response":{"request_id":"brindlex-init","subtype":"error","error":"Not logged in"}})"));
         },
         "Not logged in"},
        {"init error without text",
         [](Harness& r) {
             r.line(json::parse(
                 R"({"type":"control_response","response":{"request_id":"brindlex-init","subtype":"error","error":5}})"));
         },
         "Claude Code didn't initialize"},
        {"output ends before start", [](Harness& r) { r.closed(); }, "Claude Code closed before sending a result"},
        {"output ends after start",
         [](Harness& r) {
             r.started();
             // The end of the tool's output gives the same text before and after the start. Losing
             // the senders doesn't: before the start it is reported as a timeout, although no time
             // has passed, and afterwards as a closed connection.
             r.closed();
         },
         "Claude Code closed before sending a result"},
        {"senders gone before start", [](Harness& r) { r.drop_senders(); },
         "Timed out starting Claude Code. Check the CLI in Settings."},
        {"senders gone after start",
         [](Harness& r) {
             r.started();
             r.drop_senders();
         },
         "Connection to Claude Code closed"},
        {"repeated pending id",
         [](Harness& r) {
             r.started();
             r.line(can_use_tool("a", "Bash"));
             // The id alone decides. The second request names another tool, but "a" is still
             // waiting for an answer, and two open requests with one id couldn't be told apart
             // when the user replies.
             r.line(can_use_tool("a", "Edit"));
         },
         "Claude repeated a pending request ID"},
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

TEST(ClaudeDriver, StartDeadline) {
    Harness run;
    run.options.timings.start_deadline = 150ms;
    run.line({{"type", "system"}});  // output before the handshake answer does not extend it
    auto began = std::chrono::steady_clock::now();
    auto result = run.drive();
    auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Timed out starting Claude Code. Check the CLI in Settings.");
    // The lower bound leaves 10 ms of slack for timer rounding. The upper one is below the
    // harness's usual two seconds, so the test also fails if the 150 ms set here is ignored.
    EXPECT_GE(took, 140ms);
    EXPECT_LT(took, 1s);
}

// A browser tool that its check approves is allowed in any case shown here, even under "plan". If
// the check refuses, the access mode decides: denied under "plan", put to the user under "edits".
// Questions are forwarded even under "plan". An id that isn't a string or input that isn't an
// object is denied whatever the mode, as the "full" case shows.
TEST(ClaudeDriver, PermissionRequestRules) {
    const json kBrowserInput = {{"url", "x"}};
    struct Case {
        const char* name;
        std::string access;
        json line;
        bool browser_verdict;
        // "allow", "deny", "error" (unsupported) written at once, or "pending" (forwarded)
        std::string outcome;
    } cases[] = {
        {"ordinary request waits for the user", "auto", can_use_tool("r1", "Bash", {{"command", "ls"}}), false,
         "pending"},
        {"plan denies other tools", "plan", can_use_tool("r1", "Bash", {{"command", "ls"}}), false, "deny"},
        {"plan forwards questions", "plan", can_use_tool("r1", "AskUserQuestion", question_input()), false, "pending"},
        {"numeric id is denied", "auto", can_use_tool(7, "Bash"), false, "deny"},
        {"input that is not an object is denied", "full", can_use_tool("r1", "Bash", json::array()), false, "deny"},
        {"approved browser tool", "plan", can_use_tool("r1", "mcp__brindlex_browser__read_page", kBrowserInput), true,
         "allow"},
        {"refused browser tool in plan", "plan", can_use_tool("r1", "mcp__brindlex_browser__click", kBrowserInput),
         false, "deny"},
        {"refused browser tool elsewhere", "edits", can_use_tool("r1", "mcp__brindlex_browser__click", kBrowserInput),
         false, "pending"},
        {"other subtype", "auto",
         json::parse(R"({"type":"control_request","request_id":"x","request":{"subtype":"hook_callback"}})"), false,
         "error"},
        {"no request object", "auto", json::parse(R"({"type":"control_request"})"), false, "error"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness run;
        run.options.access = c.access;
        run.browser_verdict = c.browser_verdict;
        run.started();
        run.line(c.line);
        run.line(result_line());
        ASSERT_TRUE(run.drive().ok());
        // Two writes, `initialize` and the prompt, belong to every run. A third one is the
        // driver's own decision, which a pending request doesn't have.
        ASSERT_EQ(run.written.size(), c.outcome == "pending" ? 2u : 3u);
        bool forwarded = run.emitted.size() == 3;  // catalogue, request, result
        EXPECT_EQ(forwarded, c.outcome == "pending");
        if (forwarded) {
            EXPECT_TRUE(run.emitted[1].contains("brindlexAllowance"));
            continue;
        }
        const json& response = run.written[2]["response"];
        // The answer repeats the id unchanged, with its type: 7 stays a number, and a request
        // without an id is answered with null.
        json id = c.line.contains("request_id") ? c.line["request_id"] : json();
        EXPECT_EQ(response["request_id"], id);
        if (c.outcome == "error") {
            EXPECT_EQ(
                run.written[2].dump(),
                json({{"type", "control_response"},
                      {"response", {{"subtype", "error"}, {"request_id", id}, {"error", "Unsupported host request"}}}})
                    .dump());
        } else if (c.outcome == "deny") {
            EXPECT_EQ(response["response"].dump(),
                      R"({"behavior":"deny","message":"Permission was declined. Stop and explain what is needed."})");
        } else {
            EXPECT_EQ(response["response"].dump(), R"({"behavior":"allow","updatedInput":{"url":"x"}})");
        }
    }
}

// Only a name with the complete prefix is put to the browser check. The second name lacks the last
// underscore, so it is treated as an ordinary tool and waits for the user. The result then ends
// the run successfully although that request is still open.
TEST(ClaudeDriver, BrowserToolVerdictGetsTheNameWithoutPrefix) {
    Harness run;
    run.browser_verdict = true;
    run.started();
    run.line(can_use_tool("r1", "mcp__brindlex_browser__screenshot", json::object()));
    run.line(can_use_tool("r2", "mcp__brindlex_browser_", json::object()));  // one byte short of the prefix
    run.line(result_line());
    ASSERT_TRUE(run.drive().ok());
    EXPECT_EQ(run.browser_calls, std::vector<std::string>{"screenshot"});
}

// A command that doesn't fit the request is refused through its own reply, and the session goes
// on. Nothing is written to the tool in that case, so the request stays open. A question can be
// denied like any other tool but can't be simply allowed, because its answers would be missing.
TEST(ClaudeDriver, HostCommandsOnPendingRequests) {
    using Answers = std::map<std::string, std::vector<std::string>>;
    struct Case {
        const char* name;
        std::string tool;
        std::function<void(Harness&)> command;
        std::string reply;
        std::string written;  // the `response` body written, or "" when nothing is written
    } cases[] = {
        {"allow", "Bash", [](Harness& r) { r.approve("r1", true); }, "ok",
         R"({"behavior":"allow","updatedInput":{"command":"ls"}})"},
        {"deny", "Bash", [](Harness& r) { r.approve("r1", false); }, "ok",
         R"({"behavior":"deny","message":"Permission was declined. Stop and explain what is needed."})"},
        {"allow a question", "AskUserQuestion", [](Harness& r) { r.approve("r1", true); }, "This request has changed",
         ""},
        {"deny a question", "AskUserQuestion", [](Harness& r) { r.approve("r1", false); }, "ok",
         R"({"behavior":"deny","message":"Permission was declined. Stop and explain what is needed."})"},
        {"answers to a tool request", "Bash",
         [](Harness& r) {
             // Answers fit only a question. For an ordinary tool they are refused in the same
             // words as an approval given to a question.
             r.answer("r1", {{"0", {"a"}}});
         },
         "This request has changed", ""},
        {"declined question", "AskUserQuestion", [](Harness& r) { r.answer("r1", {}); }, "ok",
         R"({"behavior":"deny","message":"Permission was declined. Stop and explain what is needed."})"},
        {"answers composed", "AskUserQuestion",
         [](Harness& r) {
             // Each position is replaced by the text of its question, and several choices are
             // joined with a comma and a space: "1" with {"S","M"} becomes "Which size?":"S, M".
             // The original questions are sent back along with the answers.
             r.answer("r1", Answers{{"0", {"Red"}}, {"1", {"S", "M"}}});
         },
         "ok",
         R"({"behavior":"allow","updatedInput":{"answers":{"Which color?":"Red","Which size?":"S, M"},)"
         R"("questions":[{"options":[{"label":"Red"}],"question":"Which color?"},{"options":[{"label":"S"}],"question":"Which size?"}]}})"},
        {"a question left out", "AskUserQuestion",
         [](Harness& r) {
             r.answer("r1", Answers{{"0", {"Red"}}});
         },
         "Please answer each question", ""},
        {"an empty answer list", "AskUserQuestion",
         [](Harness& r) {
             // An empty list counts as no answer. An empty map is something else: it declines the
             // whole question, as the "declined question" case shows.
             r.answer("r1", Answers{{"0", {"Red"}}, {"1", {}}});
         },
         "Please answer each question", ""},
        {"unknown id", "Bash", [](Harness& r) { r.approve("r2", true); }, "This request has expired", ""},
        {"same id as a number", "Bash", [](Harness& r) { r.approve(1, true); }, "This request has expired", ""},
        {"steer", "Bash", [](Harness& r) { r.host(HostCommand{HostCommand::Steer{"go"}}); },
         "Queue a follow-up for Claude Code", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness run;
        run.started();
        run.line(can_use_tool("r1", c.tool, c.tool == "Bash" ? json{{"command", "ls"}} : question_input()));
        // The command is queued after the request and before the result, so the driver meets it
        // while r1 is open.
        c.command(run);
        run.line(result_line());
        ASSERT_TRUE(run.drive().ok());
        EXPECT_EQ(run.reply(0), c.reply);
        if (c.written.empty()) {
            // Only `initialize` and the prompt were written.
            EXPECT_EQ(run.written.size(), 2u);
        } else {
            ASSERT_EQ(run.written.size(), 3u);
            EXPECT_EQ(run.written[2]["response"]["request_id"], "r1");
            EXPECT_EQ(run.written[2]["response"]["response"].dump(), c.written);
        }
    }
}

// An open request ends in one of two ways here, by an accepted answer or by the tool's
// cancellation, and a later reply to it is told that it has expired. An answer that is refused as
// incomplete doesn't end it.
TEST(ClaudeDriver, AnsweredCancelledAndRetriedRequests) {
    Harness run;
    run.started();
    run.line(can_use_tool("q", "AskUserQuestion", question_input()));
    run.answer("q", {{"0", {"Red"}}});                // refused: stays pending
    run.answer("q", {{"0", {"Red"}}, {"1", {"S"}}});  // accepted
    run.approve("q", false);                          // already answered
    run.line(can_use_tool("b", "Bash", {{"command", "ls"}}));
    // The cancellation takes "b" off the open requests and is also passed on, so that whoever
    // shows the request can withdraw it.
    run.line({{"type", "control_cancel_request"}, {"request_id", "b"}});
    run.approve("b", true);
    run.line(result_line());
    ASSERT_TRUE(run.drive().ok());
    EXPECT_EQ(run.reply(0), "Please answer each question");
    EXPECT_EQ(run.reply(1), "ok");
    EXPECT_EQ(run.reply(2), "This request has expired");
    EXPECT_EQ(run.reply(3), "This request has expired");
    // `initialize`, the prompt and the one accepted answer; neither the refused answer nor the two
    // late approvals wrote anything.
    EXPECT_EQ(run.written.size(), 3u);
    EXPECT_EQ(run.emitted.back()["type"], "result");
    EXPECT_EQ(run.emitted[run.emitted.size() - 2]["type"], "control_cancel_request");
}

// A write that fails during the start ends the run, but one that fails while delivering the user's
// answer is reported only in that reply. The request stays open, so the same approval can be given
// again.
TEST(ClaudeDriver, FailedAnswerWriteKeepsTheRequestAndTheRun) {
    Harness run;
    run.started();
    run.line(can_use_tool("r1", "Bash", {{"command", "ls"}}));
    // The driver runs on its own thread so that the write fails for the first answer only.
    std::thread driver([&] {
        auto p = run.ports();
        EXPECT_TRUE(brindlex::claude::run_claude_session(run.options, p, run.inbox.second).ok());
    });
    while (run.emitted_count() < 2) std::this_thread::sleep_for(1ms);
    // Two emitted events, the catalogue and the request, have been seen by now. Setting the error
    // earlier could make the write of the prompt fail and end the session.
    run.set_write_error("Broken pipe (os error 32)");
    run.approve("r1", true);
    // The error is lifted only after the first reply has come. Clearing it right after the
    // approval could let the first write succeed.
    auto first = run.replies[0].wait_for(5s);
    run.set_write_error(std::nullopt);
    run.approve("r1", true);
    run.line(result_line());
    // The lists are read without the lock below, so the driver's thread has to be finished first.
    driver.join();
    ASSERT_EQ(first.status, OneShotStatus::Received);
    EXPECT_EQ(first.value->message(), "Broken pipe (os error 32)");
    EXPECT_EQ(run.reply(1), "ok");
    // The failed write was never recorded, which leaves `initialize`, the prompt and the second
    // approval.
    EXPECT_EQ(run.written.size(), 3u);
}

// After a successful result the driver goes on reading for a limited time, but only if suggestions
// were asked for and none has been seen yet. With a window of 300 ms, the suggestion sent after 50
// ms is passed on and the one sent after 600 ms isn't.
TEST(ClaudeDriver, PromptSuggestionAfterTheResult) {
    struct Case {
        const char* name;
        bool asked;
        bool suggestion_before_result;
        std::chrono::milliseconds suggestion_delay;  // after the result; negative: none sent
        bool forwarded_after;
    } cases[] = {
        {"not asked", false, false, 0ms, false},
        {"arrives in the window", true, false, 50ms, true},
        {"arrives too late", true, false, 600ms, false},
        {"already seen", true, true, 50ms, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness run;
        run.options.prompt_suggestions = c.asked;
        run.options.timings.suggestion_wait = 300ms;
        run.started();
        if (c.suggestion_before_result) run.line({{"type", "prompt_suggestion"}, {"suggestion", "early"}});
        run.line(result_line());
        // The assistant message goes first to show that, after the result, other output is dropped
        // and doesn't end the wait.
        std::thread late([&] {
            std::this_thread::sleep_for(c.suggestion_delay);
            run.line({{"type", "assistant"}});
            run.line({{"type", "prompt_suggestion"}, {"suggestion", "next"}});
        });
        auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.drive().ok());
        auto took = std::chrono::steady_clock::now() - began;
        // The thread uses `run` and `c` by reference, so it has to end before this pass of the
        // loop does.
        late.join();
        bool forwarded = !run.emitted.empty() && run.emitted.back().value("suggestion", "") == "next";
        EXPECT_EQ(forwarded, c.forwarded_after);
        // The two fixed events are the catalogue and the result. In the window case the suggestion
        // makes three, so an assistant message that got through would be noticed as a fourth.
        EXPECT_EQ(run.emitted.size(), 2u + (c.suggestion_before_result ? 1 : 0) + (forwarded ? 1 : 0));
        if (!c.asked || c.suggestion_before_result) {
            // The bound is below the 50 ms delay of the "already seen" case, so the driver can't
            // have waited for the late suggestion, let alone for the whole window.
            EXPECT_LT(took, 40ms);
        }
    }
}

// The approval arrives after the result, while the driver is listening only for a suggestion. It
// isn't carried out, although r1 was never answered: its reply channel closes without a value, and
// nothing is written to the tool.
TEST(ClaudeDriver, HostCommandDuringTheSuggestionWaitIsDiscarded) {
    Harness run;
    run.options.prompt_suggestions = true;
    run.started();
    run.line(can_use_tool("r1", "Bash", {{"command", "ls"}}));
    run.line(result_line());
    run.approve("r1", true);
    ASSERT_TRUE(run.drive().ok());
    EXPECT_EQ(run.reply(0), "closed");
    EXPECT_EQ(run.written.size(), 2u);
}

// Suggestions are asked for, yet the session ends at once, because a result with an error subtype
// isn't followed by the wait.
TEST(ClaudeDriver, ErrorResultEndsWithoutWaiting) {
    Harness run;
    run.options.prompt_suggestions = true;
    run.started();
    run.line(result_line("error_during_execution"));
    auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.drive().ok());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 200ms);
}

// A stop ends the session successfully whether or not the tool has started, and even when the
// interrupt can't be written. The driver makes one attempt and doesn't wait for the tool's result.
TEST(ClaudeDriver, StopWritesTheInterruptAndSucceeds) {
    for (bool started : {false, true}) {
        for (bool broken : {false, true}) {
            SCOPED_TRACE(std::string(started ? "after" : "before") + " the start, write " +
                         (broken ? "fails" : "works"));
            Harness run;
            if (started) run.started();
            run.stop();
            run.line(result_line());  // not read any more
            auto p = run.ports();
            // The original port is copied before it is replaced; the new one calls the copy, where
            // calling p.write would call itself.
            auto write = p.write;
            int writes = 0;
            p.write = [&](const json& value) -> brindlex::Result<void> {
                // The count picks out the interrupt. Before the start it is the second write,
                // after `initialize`; after the start the prompt comes in between and makes it the
                // third.
                if (broken && ++writes == (started ? 3 : 2)) return brindlex::fail("Broken pipe (os error 32)");
                return write(value);
            };
            // Called directly, because drive() makes a fresh set of ports and would leave out the
            // replaced `write`.
            ASSERT_TRUE(brindlex::claude::run_claude_session(run.options, p, run.inbox.second).ok());
            if (!broken) {
                EXPECT_EQ(
                    run.written.back().dump(),
                    R"({"request":{"subtype":"interrupt"},"request_id":"brindlex-stop","type":"control_request"})");
            }
            // The queued result must not appear among the events. Before the start nothing at all
            // may have been emitted, so the empty list is checked first, as back() needs an
            // element.
            EXPECT_TRUE(run.emitted.empty() || run.emitted.back()["type"] != "result");
        }
    }
}

}  // namespace
