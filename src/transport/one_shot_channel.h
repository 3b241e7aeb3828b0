// Hand-written: std::promise reports a sender gone without a value only by throwing from get().
// A channel that carries at most one value from one sender to one receiver. The receiver can
// tell a value apart from a sender that went away without sending, and from a wait that ran out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brindlex {

template <typename T>
struct OneShotState {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<T> value;
    bool sender_gone = false;
};

template <typename T>
class OneShotSender {
  public:
    explicit OneShotSender(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneShotSender(const OneShotSender&) = delete;
    OneShotSender& operator=(const OneShotSender&) = delete;
    ~OneShotSender() { close(); }

    // Delivers the value; a receiver that has gone simply never reads it.
    void send(T value) {
        if (!state_) return;
        {
            std::lock_guard guard(state_->lock);
            state_->value = std::move(value);
            state_->sender_gone = true;
        }
        state_->changed.notify_all();
        state_.reset();
    }

  private:
    void close() {
        if (!state_) return;
        {
            std::lock_guard guard(state_->lock);
            state_->sender_gone = true;
        }
        state_->changed.notify_all();
        state_.reset();
    }

    std::shared_ptr<OneShotState<T>> state_;
};

enum class OneShotStatus { Received, Closed, TimedOut };

template <typename T>
struct OneShotOutcome {
    OneShotStatus status;
    std::optional<T> value;  // only with Received
};

template <typename T>
class OneShotReceiver {
  public:
    explicit OneShotReceiver(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
    OneShotReceiver(const OneShotReceiver&) = delete;
    OneShotReceiver& operator=(const OneShotReceiver&) = delete;

    OneShotOutcome<T> wait_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock guard(state_->lock);
        state_->changed.wait_until(guard, deadline, [&] { return state_->sender_gone; });
        if (state_->value) return {OneShotStatus::Received, std::exchange(state_->value, std::nullopt)};
        return {state_->sender_gone ? OneShotStatus::Closed : OneShotStatus::TimedOut, std::nullopt};
    }

    OneShotOutcome<T> wait_for(std::chrono::steady_clock::duration at_most) {
        return wait_until(std::chrono::steady_clock::now() + at_most);
    }

  private:
    std::shared_ptr<OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
    auto state = std::make_shared<OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace brindlex
