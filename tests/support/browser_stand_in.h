// A stand-in for the interface's browser bridge in tests: it receives every browser://request a
// run's bridge emits and answers it through the real browser_reply command, at once, late or
// never, with whatever the test's answer function makes of the request.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser_mcp/bridge.h"
#include "lib/command.h"
#include "support/test_support.h"

namespace brindlex::test {

class BrowserStandIn {
  public:
    // The answer for a request; nothing leaves it unanswered.
    using Answer = std::function<std::optional<nlohmann::json>(const nlohmann::json& request)>;

    explicit BrowserStandIn(Answer answer, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : answer_(std::move(answer)), delay_(delay), worker_([this] { work(); }) {}
    ~BrowserStandIn() {
        {
            std::lock_guard guard(lock_);
            ending_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    BrowserStandIn(const BrowserStandIn&) = delete;
    BrowserStandIn& operator=(const BrowserStandIn&) = delete;

    // The emitter to start a bridge with.
    BridgeEmitter emitter() {
        return [this](std::string_view name, std::string payload) {
            if (name == "browser://request") receive(nlohmann::json::parse(payload));
            return true;
        };
    }
    // Hands one browser://request payload over (from an event log).
    void receive(nlohmann::json request) {
        std::lock_guard guard(lock_);
        requests_.push_back(request);
        queue_.push_back(std::move(request));
        changed_.notify_all();
    }

    std::vector<nlohmann::json> requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }
    // Waits until `count` requests have arrived.
    bool wait_requests(std::size_t count, std::chrono::milliseconds at_most = std::chrono::seconds(10)) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, at_most, [&] { return requests_.size() >= count; });
    }
    // When each answer was handed to browser_reply, in order.
    std::vector<std::chrono::steady_clock::time_point> answered_at() {
        std::lock_guard guard(lock_);
        return answered_;
    }

    // The real command, as the interface calls it.
    static void reply(const std::string& token, const nlohmann::json& result) {
        const CommandSpec* spec = all_commands().find("browser_reply");
        ASSERT_NE(spec, nullptr);
        CommandCall call{"browser_reply", nlohmann::json{{"token", token}, {"result", result}}, "main"};
        auto replied = spec->body(call);
        ASSERT_TRUE(replied.ok()) << replied.message();
        EXPECT_EQ(std::get<JsonText>(*replied).text, "null");
    }

  private:
    void work() {
        std::unique_lock guard(lock_);
        for (;;) {
            changed_.wait(guard, [&] { return ending_ || !queue_.empty(); });
            if (queue_.empty()) return;
            auto request = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            std::this_thread::sleep_for(delay_);
            auto result = answer_(request);
            if (result) {
                {
                    std::lock_guard stamp(lock_);
                    answered_.push_back(std::chrono::steady_clock::now());
                }
                reply(request["token"].get<std::string>(), *result);
            }
            guard.lock();
        }
    }

    Answer answer_;
    std::chrono::milliseconds delay_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<nlohmann::json> queue_;
    std::vector<nlohmann::json> requests_;
    std::vector<std::chrono::steady_clock::time_point> answered_;
    bool ending_ = false;
    std::thread worker_;
};

// A run's bridge on a fresh run folder, its interface the given emitter; stopped at the end.
class StandInBridge {
  public:
    static constexpr const char* kThreadId = "thread-s";
    static constexpr const char* kRunId = "run-s";

    StandInBridge(BridgeEmitter emit, std::string_view socket, bool read_only, std::string cwd = "/nonexistent",
                  std::chrono::milliseconds wait = std::chrono::seconds(1)) {
        auto opened = open_run_bridge(socket);
        EXPECT_TRUE(opened.ok()) << opened.message();
        if (!opened.ok()) return;
        bridge_.emplace(std::move(opened->bridge));
        BridgeConfig config;
        config.listener = std::move(opened->listener);
        config.stop = bridge_->stop_flag();
        config.cwd = std::move(cwd);
        config.thread_id = kThreadId;
        config.run_id = kRunId;
        config.browser = socket == "page";
        config.read_only = read_only;
        config.emit = std::move(emit);
        config.reply_wait = wait;
        EXPECT_TRUE(start_run_bridge_thread(std::move(config)).ok());
    }
    ~StandInBridge() { stop(); }
    StandInBridge(const StandInBridge&) = delete;
    StandInBridge& operator=(const StandInBridge&) = delete;

    void stop() {
        if (bridge_) stop_run_bridge(*bridge_);
    }
    RunBridge& handle() { return *bridge_; }
    const std::string& socket() const { return bridge_->socket_path(); }

  private:
    std::optional<RunBridge> bridge_;
};

// A text result as the interface makes one.
inline nlohmann::json text_result(const std::string& text) {
    return nlohmann::json{{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}};
}

}  // namespace brindlex::test
