// Stopping and steering runs: SIGINT and the SIGKILL 1.5 seconds later for plain runs, stop
// requests and host commands through the inbox for protocol runs.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <thread>

#include "agent/run/agent_control.h"
#include "agent/run/agent_run.h"
#include "agent/run/agent_send.h"
#include "agent/run/agent_stop.h"
#include "data/agent/run_events.h"
#include "lib/command.h"
#include "support/test_support.h"

namespace brindlex {
namespace {

using nlohmann::json;
using test::EventRecorder;
using test::process_ends;
using test::TempDir;
using test::turn_request;
using Clock = std::chrono::steady_clock;

// A request that fails to decode comes back through the same Result as a run that fails to start,
// so a caller has one ok() to check; start_agent_run is not reached in that case.
Result<void> send(const json& req, const Agents& agents) {
    auto decoded = decode_turn_request(req);
    if (!decoded.ok()) return std::move(decoded).error();
    return start_agent_run(std::move(decoded).value(), agents);
}

// Takes the number after "pid:" at the start of a line and skips other lines. A last line without
// its newline is dropped, since output may be caught halfway through a write: "pid:12", a newline
// and "pid:3" give 12 alone.
std::vector<pid_t> pids_in(const std::string& text) {
    std::vector<pid_t> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) break;
        std::string line = text.substr(start, end - start);
        if (line.rfind("pid:", 0) == 0) out.push_back(std::stoi(line.substr(4)));
        start = end + 1;
    }
    return out;
}

struct StopFixture : ::testing::Test {
    EventRecorder events;
    TempDir dir;
    Agents agents = new_shared_map<AgentRun>();

    // ASSERT_TRUE returns from this helper, not from the test that called it. After a failed start
    // the test is marked as failed but carries on to its next line.
    void start(const std::string& thread, const std::string& run, const std::string& script) {
        auto started = send(turn_request(thread, run, "superbuild", dir.path(), script), agents);
        ASSERT_TRUE(started.ok()) << started.message();
    }
    // Polls up to 400 times, 10 ms apart, so a missing text fails after about 4 seconds. Tests
    // call this before a stop so that the script is known to be running when the signal arrives.
    void wait_output(const std::string& run, const std::string& text) {
        for (int i = 0; i < 400 && events.output(run).find(text) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(events.output(run).find(text), std::string::npos) << events.output(run);
    }
};

TEST_F(StopFixture, ARunThatIgnoresSigintIsKilledWithItsGrandchildren) {
    // The script and its two background children all ignore SIGINT.
    start("t", "r", "trap '' INT; sleep 60 & echo pid:$!; sleep 60 & echo pid:$!; echo ready; wait; wait");
    // The script echoes this last, so once it is seen the trap is set and both pid lines are
    // complete.
    wait_output("r", "ready\n");
    auto grandchildren = pids_in(events.output("r"));
    ASSERT_EQ(grandchildren.size(), 2u);

    auto stopped_at = Clock::now();
    EXPECT_TRUE(agent_stop(agents, "t", std::nullopt));
    auto exit = events.wait_exit("r", std::chrono::seconds(10));
    ASSERT_TRUE(exit);
    // Uses the time stored in the exit event, so a late wake-up of this thread does not count. A
    // run ended by SIGINT would fall below the 1400 ms bound; the kill is due at 1500 ms.
    auto took = exit->at - stopped_at;
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::milliseconds(3500));
    // A process ended by a signal has no exit code, which the event shows as null.
    EXPECT_TRUE(exit->value["code"].is_null());
    // The group's SIGKILL reaches the grandchildren with the script, but a loaded machine may
    // take a moment to end them after the script's exit is reported.
    for (pid_t pid : grandchildren) EXPECT_TRUE(process_ends(pid)) << pid;
}

TEST_F(StopFixture, SigintEndsAnOrdinaryRunAtOnce) {
    start("t", "r", "echo ready; sleep 60");
    wait_output("r", "ready\n");
    auto stopped_at = Clock::now();
    EXPECT_TRUE(agent_stop(agents, "t", std::string("r")));
    auto exit = events.wait_exit("r", std::chrono::seconds(5));
    ASSERT_TRUE(exit);
    // The limit lies below the 1.5 second escalation, so it holds only if SIGINT itself ended the
    // run.
    EXPECT_LT(exit->at - stopped_at, std::chrono::milliseconds(1000));
    EXPECT_TRUE(exit->value["code"].is_null());
}

TEST_F(StopFixture, OnlyTheMatchingRunIsStopped) {
    EXPECT_FALSE(agent_stop(agents, "nobody", std::nullopt));
    start("t", "current", "echo ready; sleep 60");
    wait_output("current", "ready\n");
    // The thread has a run, but under another id. A late stop meant for an earlier turn must not
    // hit the current one.
    EXPECT_FALSE(agent_stop(agents, "t", std::string("earlier")));
    // A SIGINT sent by mistake would end this script at once, so 300 ms is enough for its exit
    // event to show up below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(events.wait_exit("current", std::chrono::milliseconds(10)));
    EXPECT_TRUE(agent_stop(agents, "t", std::nullopt));
    EXPECT_TRUE(events.wait_exit("current", std::chrono::seconds(5)));
}

TEST_F(StopFixture, TheEscalationSparesTheThreadsNextRun) {
    start("t", "old", "echo ready; sleep 60");
    wait_output("old", "ready\n");
    EXPECT_TRUE(agent_stop(agents, "t", std::nullopt));
    ASSERT_TRUE(events.wait_exit("old", std::chrono::seconds(5)));
    // With SIGINT ignored, a leftover SIGKILL is what could end this run early. The 5 second sleep
    // outlasts the 2 second wait below, and that wait also leaves time for the trap, which is set
    // after "ready".
    start("t", "new", "echo ready; trap '' INT; sleep 5; echo survived");
    wait_output("new", "ready\n");
    // Past the old run's escalation: the new run has another process id and is left alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_FALSE(events.wait_exit("new", std::chrono::milliseconds(10)));
    // Sent about 2 seconds into the script's sleep, so the kill follows at about 3.5 seconds,
    // before "survived" would be printed at 5.
    EXPECT_TRUE(agent_stop(agents, "t", std::string("new")));
    ASSERT_TRUE(events.wait_exit("new", std::chrono::seconds(5)));
    EXPECT_EQ(events.output("new").find("survived"), std::string::npos);
}

TEST_F(StopFixture, AProtocolRunWhoseDriverHasFinishedTakesNoMoreControls) {
    json req = turn_request("t", "c", "claude", dir.path(), "hi", "edits");
    req["binary"] = test::fixture("fake_stuck_agent.sh");
    ASSERT_TRUE(send(req, agents).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    {
        // The lock covers just this look at the map and is released at the end of the block,
        // before agent_control is given the same registry.
        std::lock_guard guard(agents->lock);
        ASSERT_EQ(agents->map.count("t"), 1u);  // still stopping the child
    }
    auto before = Clock::now();
    // Thread and run id both match an entry that is still registered, yet the command is refused.
    // The time limit below shows that the refusal does not wait for the child to end.
    EXPECT_EQ(agent_control(agents, "t", "c", HostCommand{HostCommand::Steer{"x"}}).message(), "This turn has ended");
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
    auto exit = events.wait_exit("c", std::chrono::seconds(5));
    ASSERT_TRUE(exit);
    // The child outlived its closed input: the group was killed about 1.2 seconds in.
    EXPECT_GE(exit->at - before, std::chrono::milliseconds(800));
    // Unlike a plain run, which reports null when a signal ends it, this run reports a code
    // although its group was killed.
    EXPECT_EQ(exit->value["code"], 1);
}

// A registry entry like a Claude Code or Codex run's, with the test as its driver.
struct FakeStructuredRun {
    InboxReceiver inbox;
    // make_inbox returns both halves together, so a lambda splits them: the sender is copied into
    // the registry entry and the receiver becomes the member. The lambda's own sender ends with
    // it, which leaves the registry's copy as the one still open.
    explicit FakeStructuredRun(const Agents& agents, const std::string& thread, const std::string& run, pid_t pid = 0)
        : inbox([&] {
              auto [sender, receiver] = make_inbox();
              std::lock_guard guard(agents->lock);
              agents->map[thread] = AgentRun{run, sender, pid};
              // A structured binding is not moved implicitly on return, so the move has to be
              // written out.
              return std::move(receiver);
          }()) {}
};

TEST(AgentStop, AProtocolRunGetsAStopRequestAndNoSignal) {
    auto agents = new_shared_map<AgentRun>();
    FakeStructuredRun run(agents, "t", "r");
    EXPECT_TRUE(agent_stop(agents, "t", std::string("r")));
    auto message = recv_message_timeout(run.inbox, std::chrono::seconds(1));
    ASSERT_TRUE(message);
    EXPECT_TRUE(std::holds_alternative<TransportMessage::Stop>(message->kind));
}

TEST(AgentControl, TheDriversReplyIsTheOutcome) {
    auto agents = new_shared_map<AgentRun>();
    FakeStructuredRun run(agents, "t", "r");
    // agent_control waits for the answer, so the driver needs its own thread. It handles two
    // messages, one for each call below, and must be joined before the inbox it reads is
    // destroyed.
    std::thread driver([&] {
        for (int i = 0; i < 2; ++i) {
            auto message = run.inbox.recv();
            if (!message) return;
            auto& host = std::get<TransportMessage::Host>(message->kind);
            if (std::holds_alternative<HostCommand::Steer>(host.command.kind))
                host.reply.send(fail("Queue a follow-up for Claude Code"));
            else
                host.reply.send(HostReply());
        }
    });
    EXPECT_EQ(agent_control(agents, "t", "r", HostCommand{HostCommand::Steer{"faster"}}).message(),
              "Queue a follow-up for Claude Code");
    // The driver answers anything but a steer with a default HostReply, which counts as success.
    EXPECT_TRUE(agent_control(agents, "t", "r", HostCommand{HostCommand::Approval{"req-1", true}}).ok());
    driver.join();
}

TEST(AgentControl, EndedTurnsAndSilentDrivers) {
    auto agents = new_shared_map<AgentRun>();
    {
        std::lock_guard guard(agents->lock);
        // The run id matches here, so the missing inbox is what leads to the refusal.
        agents->map["plain"] = AgentRun{"r", std::nullopt, 0};  // shell, Antigravity, Superbuild
    }
    auto steer = [] { return HostCommand{HostCommand::Steer{"x"}}; };
    EXPECT_EQ(agent_control(agents, "plain", "r", steer()).message(), "This turn has ended");
    EXPECT_EQ(agent_control(agents, "none", "r", steer()).message(), "This turn has ended");

    FakeStructuredRun run(agents, "t", "newer");
    // The inbox is open but nobody reads it, so a command delivered in spite of the wrong run id
    // would give the "didn't confirm" message instead.
    EXPECT_EQ(agent_control(agents, "t", "older", steer()).message(), "This turn has ended");

    // Dropped without an answer: fails at once, not after the wait.
    std::thread discarding([&] { (void)run.inbox.recv(); });
    auto before = Clock::now();
    // The thread discards the received message, which destroys the reply sender inside it. That
    // closes the confirmation and wakes this call.
    EXPECT_EQ(agent_control(agents, "t", "newer", steer()).message(), "The agent didn't confirm the change");
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    discarding.join();

    // Kept but never answered: the wait runs out.
    InboxSender sender = *agents->map["t"].inbox;
    // Calls the delivery step directly to set a 200 ms wait. The message stays queued in run.inbox
    // with its reply sender alive, so the timeout is what ends the call.
    EXPECT_EQ(deliver_agent_control(sender, steer(), std::chrono::milliseconds(200)).message(),
              "The agent didn't confirm the change");

    // The driver has finished: nobody reads the inbox any more.
    run.inbox = InboxReceiver(nullptr);
    // The entry still has the right run id and a sender. Replacing the receiver destroyed the old
    // one, so the send itself fails and is reported as an ended turn.
    EXPECT_EQ(agent_control(agents, "t", "newer", steer()).message(), "This turn has ended");
}

TEST(AgentControl, ControlObjectsThatDoNotDecodeAreArgumentErrors) {
    test::use_registered_registries();
    const CommandTable& table = test::all_commands();
    const CommandSpec* command = table.find("agent_control");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->runs, Runs::Task);
    EXPECT_EQ(table.find("agent_stop")->runs, Runs::MainThread);
    // The rows with answers use the number 3 as id and still fail on the answer list, so a numeric
    // id is accepted. In the last row the missing type is reported, not the stray text.
    struct Case {
        json control;
        std::string reason;
    } cases[] = {
        {{{"type", "approval"}, {"id", "a"}, {"allow", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
        {{{"type", "approval"}, {"id", "a"}}, "missing field `allow`"},
        {{{"type", "answers"}, {"id", 3}, {"answers", {{"0", {1}}}}}, "invalid type: integer `1`, expected a string"},
        {{{"type", "answers"}, {"id", 3}, {"answers", {{"0", "x"}}}},
         "invalid type: string \"x\", expected a sequence"},
        {{{"type", "steer"}}, "missing field `text`"},
        {{{"type", "poke"}}, "unknown variant `poke`, expected one of `steer`, `approval`, `answers`"},
        {{{"text", "x"}}, "missing field `type`"},
    };
    for (const auto& c : cases) {
        // No run is registered for this thread, yet the argument error is what comes back: the
        // control object is decoded before the run is looked up.
        auto result = command->body(
            CommandCall{"agent_control", json{{"threadId", "t"}, {"runId", "r"}, {"control", c.control}}, "main"});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), "invalid args `control` for command `agent_control`: " + c.reason);
    }
    // Decoded, but no such run.
    auto ended = command->body(
        CommandCall{"agent_control",
                    json{{"threadId", "t"}, {"runId", "r"}, {"control", {{"type", "steer"}, {"text", "x"}}}}, "main"});
    EXPECT_EQ(ended.message(), "This turn has ended");
    // runId is left out, which is allowed. Finding nothing to stop is a successful call with the
    // result false, not an error.
    auto stop = table.find("agent_stop")->body(CommandCall{"agent_stop", json{{"threadId", "t"}}, "main"});
    ASSERT_TRUE(stop.ok());
    EXPECT_EQ(std::get<JsonText>(*stop).text, "false");
}

TEST(AgentControl, AnswersKeepTheirIdsAndLists) {
    auto command =
        decode_control({{"type", "answers"}, {"id", 7}, {"answers", {{"0", {"a", "b"}}, {"1", json::array()}}}});
    ASSERT_TRUE(command.ok()) << command.message();
    const auto& answers = std::get<HostCommand::Answers>(command->kind);
    // The id keeps its JSON type: 7 stays a number and does not turn into the text "7".
    EXPECT_EQ(answers.id, json(7));
    EXPECT_NE(answers.id, json("7"));
    EXPECT_EQ(answers.answers.at("0"), (std::vector<std::string>{"a", "b"}));
    // An empty list is kept as an answer; at() would throw if the decoder had dropped the key.
    EXPECT_TRUE(answers.answers.at("1").empty());
}

}  // namespace
}  // namespace brindlex
