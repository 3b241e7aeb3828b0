// The command dispatcher: exact-name routing, where each command runs, exactly one reply per
// call, argument failures, and a task pool that long-blocked tasks cannot starve.
#include "lib/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "support/test_support.h"

namespace brindlex {
namespace {

using namespace std::chrono_literals;

// Collects the replies a channel sends, from any thread.
struct Inbox {
    // Guards replies, which pool threads append to while the test thread waits or counts.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Reply> replies;

    // The callback keeps a pointer to this Inbox, so the Inbox must outlive every channel made
    // from it. It notifies while still holding the lock, so a waiter cannot return and destroy the
    // Inbox in the middle of the notification.
    ReplyChannel channel(std::string name) {
        return ReplyChannel(std::move(name), [this](Reply reply) {
            std::lock_guard guard(lock);
            replies.push_back(std::move(reply));
            arrived.notify_all();
        });
    }
    // The condition is checked before sleeping, so replies that arrived earlier count as well. The
    // result is false when the time runs out first. Once the expected number has arrived, the
    // tests read replies without the lock.
    bool wait_for(std::size_t count, std::chrono::milliseconds at_most = 5s) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, at_most, [&] { return replies.size() >= count; });
    }
    std::size_t size() {
        std::lock_guard guard(lock);
        return replies.size();
    }
};

CommandCall call(std::string name, nlohmann::json payload = nlohmann::json::object()) {
    return CommandCall{std::move(name), std::move(payload), "main"};
}

// For replies that should have succeeded with JSON. It returns the text as sent, so the tests
// compare the exact bytes.
std::string text_of(const Reply& reply) {
    EXPECT_TRUE(reply.result.ok()) << reply.result.message();
    return std::get<JsonText>(reply.result.value()).text;
}

TEST(Dispatch, UnknownAndWrongCaseNamesAreNotCommandsAndLeaveTheReplyToTheCaller) {
    TaskPool pool;
    CommandTable table;
    table.add("store_read", Runs::MainThread, [](const CommandCall&) { return null_reply(); });
    Dispatcher dispatcher(std::move(table), pool);
    // Near misses of the one registered name: a letter more, two other spellings in case, nothing
    // at all, and a trailing space.
    for (const char* name : {"store_reads", "Store_read", "STORE_READ", "", "store_read "}) {
        Inbox inbox;
        auto reply = inbox.channel(name);
        // For an unknown name dispatch returns false and leaves the channel unused. The caller
        // still owns the reply and has to send one, here the not-found answer.
        EXPECT_FALSE(dispatcher.dispatch(call(name), reply)) << name;
        EXPECT_FALSE(reply.sent());
        reply.send_not_found();
        ASSERT_EQ(inbox.size(), 1u);
        EXPECT_TRUE(inbox.replies[0].not_found);
        EXPECT_EQ(inbox.replies[0].result.message(), "Command " + std::string(name) + " not found");
    }
}

TEST(Dispatch, MainThreadCommandsRunOnTheCallerAndHaveRepliedWhenDispatchReturns) {
    TaskPool pool;
    CommandTable table;
    // A plain variable is enough because the body runs on this same thread. The task test below
    // needs an atomic for the same purpose.
    std::thread::id ran_on;
    table.add("home_dir", Runs::MainThread, [&](const CommandCall&) {
        ran_on = std::this_thread::get_id();
        return json_reply(nlohmann::json("/home/me"));
    });
    Dispatcher dispatcher(std::move(table), pool);
    Inbox inbox;
    auto reply = inbox.channel("home_dir");
    ASSERT_TRUE(dispatcher.dispatch(call("home_dir"), reply));
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    // No waiting: the reply must already be there when dispatch returns.
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(text_of(inbox.replies[0]), "\"/home/me\"");
}

TEST(Dispatch, TaskCommandsRunElsewhereAndDispatchDoesNotWaitForThem) {
    TaskPool pool;
    CommandTable table;
    // The body blocks on this until the test releases it, which fixes the order of events without
    // relying on sleeps.
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<std::thread::id> ran_on{};
    table.add("git_status", Runs::Task, [&](const CommandCall&) {
        ran_on = std::this_thread::get_id();
        released.wait();
        return json_reply(nlohmann::json{{"isRepo", false}});
    });
    Dispatcher dispatcher(std::move(table), pool);
    Inbox inbox;
    auto reply = inbox.channel("git_status");
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(dispatcher.dispatch(call("git_status", {{"cwd", "/tmp"}}), reply));
    // The body is still blocked at this point, so a dispatch that waited for it could not have
    // returned.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    // Nothing can have been sent yet, since the body replies only after release.
    EXPECT_EQ(inbox.size(), 0u);
    release.set_value();
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_NE(ran_on.load(), std::this_thread::get_id());
    EXPECT_EQ(text_of(inbox.replies[0]), R"({"isRepo":false})");
}

// Many tasks blocked on something slow (a git waiting for credentials, a long agent prompt)
// must not keep a quick task from answering.
TEST(Dispatch, BlockedTasksDoNotStarveLaterOnes) {
    TaskPool pool;
    CommandTable table;
    std::promise<void> release;
    auto released = release.get_future().share();
    // All the blocked tasks wait on one shared future, so a single set_value lets them all go.
    table.add("git_pull", Runs::Task, [&](const CommandCall&) {
        released.wait();
        return null_reply();
    });
    table.add("gh_auth", Runs::Task, [](const CommandCall&) {
        return json_reply(nlohmann::json{{"installed", false}});
    });
    Dispatcher dispatcher(std::move(table), pool);
    Inbox blocked;
    // The pool has to hold this many waiting tasks and still find a thread for the next one. A
    // pool with a fixed size of 96 or less would fail here.
    constexpr int kBlocked = 96;
    for (int i = 0; i < kBlocked; ++i) {
        auto reply = blocked.channel("git_pull");
        ASSERT_TRUE(dispatcher.dispatch(call("git_pull"), reply));
    }
    Inbox quick;
    auto reply = quick.channel("gh_auth");
    ASSERT_TRUE(dispatcher.dispatch(call("gh_auth"), reply));
    EXPECT_TRUE(quick.wait_for(1, 5s)) << "the quick task waited behind blocked ones";
    // Still zero, so the quick answer came while all 96 were waiting and not because some had
    // finished.
    EXPECT_EQ(blocked.size(), 0u);
    release.set_value();
    EXPECT_TRUE(blocked.wait_for(kBlocked));
}

TEST(Dispatch, ArgumentFailuresUseTheBridgeTextsAndTheBodyDoesNotRun) {
    TaskPool pool;
    CommandTable table;
    std::atomic<int> runs{0};
    table.add("git_status", Runs::Task, [&](const CommandCall& c) -> CommandResult {
        // On a failed argument TRY leaves the body with that failure, so the counter below it is
        // never reached.
        auto cwd = TRY(Args(c).required<std::string>("cwd"));
        ++runs;
        return json_reply(nlohmann::json(cwd));
    });
    Dispatcher dispatcher(std::move(table), pool);
    struct Case {
        std::variant<nlohmann::json, Bytes> payload;
        std::string failure;
    } cases[] = {
        {nlohmann::json::object(),
         "invalid args `cwd` for command `git_status`: command git_status missing required key cwd"},
        {nlohmann::json{{"cwd", 5}},
         "invalid args `cwd` for command `git_status`: invalid type: integer `5`, expected a string"},
        {Bytes{{1, 2, 3}},
         "invalid args `cwd` for command `git_status`: command git_status expected a value for key cwd but the IPC "
         "call "
         "used a bytes payload"},
    };
    for (auto& c : cases) {
        Inbox inbox;
        auto reply = inbox.channel("git_status");
        // dispatch returns true even for bad arguments. The name was found, so the failure travels
        // as an ordinary reply and not_found stays false.
        ASSERT_TRUE(dispatcher.dispatch(CommandCall{"git_status", c.payload, "main"}, reply));
        ASSERT_TRUE(inbox.wait_for(1));
        ASSERT_FALSE(inbox.replies[0].result.ok());
        EXPECT_FALSE(inbox.replies[0].not_found);
        EXPECT_EQ(inbox.replies[0].result.message(), c.failure);
    }
    // None of the three payloads got past the argument check.
    EXPECT_EQ(runs.load(), 0);
}

// One body throws on a pool thread and the other on the calling thread. Each exception has to
// become a failed reply with a text, and must not escape from dispatch or end the pool's thread.
TEST(Dispatch, ABodyThatThrowsFailsItsOwnCallOnly) {
    TaskPool pool;
    CommandTable table;
    // Parsing broken JSON throws inside the task.
    table.add("fs_read", Runs::Task,
              [](const CommandCall&) -> CommandResult { return json_reply(nlohmann::json::parse("{broken")); });
    table.add("fs_exists", Runs::MainThread, [](const CommandCall&) -> CommandResult {
        // A number has no members, so at() with a key throws a type error.
        nlohmann::json j = 1;
        return json_reply(nlohmann::json(j.at("missing")));
    });
    Dispatcher dispatcher(std::move(table), pool);
    for (const char* name : {"fs_read", "fs_exists"}) {
        Inbox inbox;
        auto reply = inbox.channel(name);
        ASSERT_TRUE(dispatcher.dispatch(call(name), reply));
        ASSERT_TRUE(inbox.wait_for(1));
        EXPECT_FALSE(inbox.replies[0].result.ok()) << name;
        EXPECT_FALSE(inbox.replies[0].result.message().empty());
    }
}

TEST(ReplyChannel, CarriesExactlyOneReplyAndAnswersWhenDropped) {
    Inbox inbox;
    {
        auto reply = inbox.channel("store_write");
        // The first answer wins. The two calls after it, and the channel's end at the closing
        // brace, must add nothing.
        reply.send(null_reply());
        reply.send(fail("second"));
        reply.send_not_found();
    }
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(text_of(inbox.replies[0]), "null");

    Inbox dropped;
    { auto reply = dropped.channel("agent_send"); }
    // A channel that goes away unused still answers, with a failure, so the caller is never left
    // waiting.
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_FALSE(dropped.replies[0].result.ok());

    Inbox moved;
    {
        // Moving hands over the duty to answer. The emptied channel must stay silent when it is
        // destroyed, otherwise two replies would arrive.
        auto first = moved.channel("pty_write");
        ReplyChannel second(std::move(first));
        second.send(null_reply());
    }
    EXPECT_EQ(moved.size(), 1u);
}

TEST(TaskPool, IdleThreadsEndAfterTheirTimeout) {
    // A short idle time, so the test can watch the threads end.
    TaskPool pool(50ms);
    std::atomic<int> done{0};
    for (int i = 0; i < 8; ++i)
        pool.submit([&] {
            // Each task lasts long enough to overlap with the others, so the pool has to start
            // more than one thread.
            std::this_thread::sleep_for(20ms);
            ++done;
        });
    EXPECT_GE(pool.thread_count(), 2u);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Waits for both conditions, the work done and the threads gone, and gives up after five
    // seconds so that the checks below report what is missing.
    while ((done < 8 || pool.thread_count() > 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(done.load(), 8);
    EXPECT_EQ(pool.thread_count(), 0u);
    // A pool whose threads have all ended still takes work.
    std::promise<void> ran;
    pool.submit([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

// Every command the modules register runs where it must: exactly these twenty on the main
// thread, all others as tasks.
TEST(CommandTable, RegisteredCommandsRunWhereTheyMust) {
    // Adding a main-thread command to a module means adding it here too. The size check below
    // catches a name entered twice, since a set would keep only one.
    const std::set<std::string> main_thread = {
        "store_read",   "store_write", "store_delete", "browser_action", "browser_reply", "agent_send", "agent_stop",
        "ee_stop",      "home_dir",    "list_apps",    "fs_exists",      "fs_mkdir",      "fs_trash",   "fs_rename",
        "fs_write_new", "pty_spawn",   "pty_write",    "pty_resize",     "pty_kill",      "pty_ack"};
    ASSERT_EQ(main_thread.size(), 20u);
    const CommandTable& table = test::all_commands();
    for (const auto& name : table.names()) {
        const CommandSpec* spec = table.find(name);
        ASSERT_NE(spec, nullptr);
        // Comparing the two truth values checks both directions: a listed command that runs as a
        // task fails, and so does an unlisted one that runs on the main thread.
        EXPECT_EQ(spec->runs == Runs::MainThread, main_thread.count(name) == 1) << name;
    }
}

}  // namespace
}  // namespace brindlex
