// Test helpers for agent runs: events captured from the event sink, waiting for a run's end,
// TurnRequest objects, and SIGPIPE ignored as the application does. The registered registries
// come with support/test_support.h.
#pragma once

#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/run/agent_run.h"
#include "lib/events.h"
#include "support/test_support.h"

namespace brindlex::test {

// Captures what the event sink receives while a recorder is alive, so a test can read it back by
// run id. The sink callback appends each event under a mutex and signals a condition variable, on
// which wait_exit sleeps. of_run copies matching events out under that mutex, and lines and output
// build on the copy. Create the recorder before starting a run, as earlier events are not kept.
struct CapturedEvent {
    std::string name;
    std::string payload;  // as emitted, to check member order
    // Holds a discarded value, not an exception, when the payload is not valid JSON.
    nlohmann::json value;
    std::chrono::steady_clock::time_point at;
};

class EventRecorder {
  public:
    EventRecorder() : state_(std::make_shared<State>()) {
        ::signal(SIGPIPE, SIG_IGN);
        // The callback holds its own reference to the state, not to the recorder, so the state
        // lives as long as either does.
        auto state = state_;
        set_event_sink([state](std::string_view name, std::string payload) {
            CapturedEvent event{std::string(name), payload, nlohmann::json::parse(payload, nullptr, false),
                                std::chrono::steady_clock::now()};
            {
                std::lock_guard guard(state->lock);
                state->events.push_back(std::move(event));
            }
            // Notified after the lock is released, so a woken waiter need not block on it again.
            state->changed.notify_all();
        });
    }
    ~EventRecorder() { set_event_sink(nullptr); }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // The run's events, in the order they were emitted.
    std::vector<CapturedEvent> of_run(const std::string& run_id) const {
        std::lock_guard guard(state_->lock);
        std::vector<CapturedEvent> out;
        // value() throws on anything but an object, hence the is_object check first.
        for (const auto& e : state_->events)
            if (e.value.is_object() && e.value.value("runId", "") == run_id) out.push_back(e);
        return out;
    }

    std::vector<std::string> lines(const std::string& run_id) const {
        std::vector<std::string> out;
        for (const auto& e : of_run(run_id))
            if (e.name == "agent://line") out.push_back(e.value["line"].get<std::string>());
        return out;
    }

    // Joins with no separator: lines "ab" and "cd" give "abcd".
    std::string output(const std::string& run_id) const {
        std::string out;
        for (const auto& line : lines(run_id)) out += line;
        return out;
    }

    // The run's `agent://exit`, waiting up to `at_most` for it.
    std::optional<CapturedEvent> wait_exit(const std::string& run_id,
                                           std::chrono::milliseconds at_most = std::chrono::seconds(20)) const {
        std::unique_lock guard(state_->lock);
        std::optional<CapturedEvent> found;
        // The predicate runs before any sleep, so an exit recorded earlier returns at once. With
        // several exits recorded, the last one wins.
        state_->changed.wait_for(guard, at_most, [&] {
            for (const auto& e : state_->events)
                if (e.name == "agent://exit" && e.value.value("runId", "") == run_id) found = e;
            return found.has_value();
        });
        return found;
    }

    // Counts the events of all runs, including those whose payload did not parse.
    std::size_t count() const {
        std::lock_guard guard(state_->lock);
        return state_->events.size();
    }

  private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable changed;
        std::vector<CapturedEvent> events;
    };
    std::shared_ptr<State> state_;
};

inline nlohmann::json turn_request(const std::string& thread_id, const std::string& run_id, const std::string& provider,
                                   const std::string& cwd, const std::string& prompt,
                                   const std::string& access = "auto") {
    return {{"threadId", thread_id}, {"runId", run_id}, {"provider", provider}, {"cwd", cwd},
            {"prompt", prompt},      {"access", access}};
}

// fixture("a.json") gives BRINDLEX_TEST_DATA followed by "/agent/a.json"; the file's existence is
// not checked.
inline std::string fixture(const std::string& name) { return std::string(BRINDLEX_TEST_DATA) + "/agent/" + name; }

}  // namespace brindlex::test
