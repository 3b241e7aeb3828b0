// Hand-written: neither the standard library nor GLib has a channel that tells "every sender gone" apart and closes queued replies when its reader goes.
// The inbox channel: a locked queue with sender counting.
#include "transport/inbox.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace brindlex {

// A queue from many senders to one receiver, shared through one InboxState that every end holds by
// shared pointer. Senders count themselves in and out under the lock, and the receiver clears
// receiver_alive when it goes. So send can report that nobody will read, and a waiting recv wakes
// with nothing once the queue is empty and the last sender is gone.
struct InboxState {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<TransportMessage> queue;
    int senders = 0;
    bool receiver_alive = true;
};

InboxSender::InboxSender(std::shared_ptr<InboxState> state) : state_(std::move(state)) {
    std::lock_guard guard(state_->lock);
    ++state_->senders;
}

InboxSender::InboxSender(const InboxSender& other) : state_(other.state_) {
    // A moved-from sender has no state, and its copy is just as empty.
    if (!state_) return;
    std::lock_guard guard(state_->lock);
    ++state_->senders;
}

InboxSender& InboxSender::operator=(const InboxSender& other) {
    // Without this test release would drop the very state that is about to be copied.
    if (this == &other) return *this;
    release();
    state_ = other.state_;
    if (state_) {
        std::lock_guard guard(state_->lock);
        ++state_->senders;
    }
    return *this;
}

// Takes over the other's place in the count, so the number of senders stays the same and no lock
// is needed.
InboxSender::InboxSender(InboxSender&& other) noexcept : state_(std::move(other.state_)) {}

InboxSender& InboxSender::operator=(InboxSender&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

InboxSender::~InboxSender() { release(); }

void InboxSender::release() {
    if (!state_) return;
    {
        std::lock_guard guard(state_->lock);
        --state_->senders;
    }
    // Wakes the receiver so that it checks the count again. The state is let go only afterwards,
    // since this may be its last owner.
    state_->changed.notify_all();
    state_.reset();
}

bool InboxSender::send(TransportMessage message) const {
    if (!state_) return false;
    {
        std::lock_guard guard(state_->lock);
        if (!state_->receiver_alive) return false;  // `message` dies here, closing any reply channel
        state_->queue.push_back(std::move(message));
    }
    state_->changed.notify_one();
    return true;
}

InboxReceiver::InboxReceiver(std::shared_ptr<InboxState> state) : state_(std::move(state)) {}

InboxReceiver& InboxReceiver::operator=(InboxReceiver&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

InboxReceiver::~InboxReceiver() { release(); }

void InboxReceiver::release() {
    if (!state_) return;
    std::deque<TransportMessage> dropped;
    {
        std::lock_guard guard(state_->lock);
        state_->receiver_alive = false;
        dropped.swap(state_->queue);
    }
    // Dropped outside the lock: destroying a Host message closes its reply channel, which wakes
    // the agent_control call waiting on it.
    dropped.clear();
    state_.reset();
}

std::optional<TransportMessage> InboxReceiver::recv() {
    return recv_until(std::chrono::steady_clock::time_point::max());
}

std::optional<TransportMessage> InboxReceiver::recv_until(std::chrono::steady_clock::time_point deadline) {
    if (!state_) return std::nullopt;
    std::unique_lock guard(state_->lock);
    // The queue is looked at first after the wait, so messages sent before the last sender went
    // are still delivered: with two queued and no senders, two calls return them and the third
    // returns nothing.
    auto ready = [&] { return !state_->queue.empty() || state_->senders == 0; };
    if (deadline == std::chrono::steady_clock::time_point::max())
        state_->changed.wait(guard, ready);
    else
        state_->changed.wait_until(guard, deadline, ready);
    // Nothing comes back both on a passed deadline and on a closed channel; the result does not
    // tell them apart.
    if (state_->queue.empty()) return std::nullopt;
    TransportMessage message = std::move(state_->queue.front());
    state_->queue.pop_front();
    return message;
}

std::pair<InboxSender, InboxReceiver> make_inbox() {
    auto state = std::make_shared<InboxState>();
    // The sender is counted before the receiver can wait, so a new inbox never looks closed.
    return {InboxSender(state), InboxReceiver(state)};
}

std::optional<TransportMessage> recv_message_timeout(InboxReceiver& inbox, std::chrono::nanoseconds timeout) {
    using Clock = std::chrono::steady_clock;
    auto now = Clock::now();
    // A negative timeout acts like zero: a queued message is still taken, otherwise the call
    // returns at once.
    if (timeout < std::chrono::nanoseconds::zero()) timeout = std::chrono::nanoseconds::zero();
    // Adding such a timeout to now would overflow the clock's range, so the wait gets no deadline
    // instead.
    if (timeout > Clock::time_point::max() - now) return inbox.recv();
    return inbox.recv_until(now + std::chrono::duration_cast<Clock::duration>(timeout));
}

}  // namespace brindlex
