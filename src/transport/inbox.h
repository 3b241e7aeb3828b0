// A run's inbox: the unbounded first-in first-out channel that its protocol driver reads. Many
// senders (the registry entry, the run thread, the stdout reader), one receiver (the driver).
// When the receiver goes, queued messages are dropped, which closes their reply channels, and
// later sends fail; when every sender has gone, a waiting receiver gets nothing.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "transport/host_command.h"

namespace brindlex {

struct TransportMessage {
    struct Line {
        nlohmann::json value;  // one JSON value from one line of the child's standard output
    };
    struct Host {
        HostCommand command;
        HostReplySender reply;
    };
    struct Stop {};
    struct Closed {};  // the child's standard output has ended
    std::variant<Line, Host, Stop, Closed> kind;
};

struct InboxState;

class InboxSender {
  public:
    explicit InboxSender(std::shared_ptr<InboxState> state);
    InboxSender(const InboxSender& other);
    InboxSender& operator=(const InboxSender& other);
    InboxSender(InboxSender&& other) noexcept;
    InboxSender& operator=(InboxSender&& other) noexcept;
    ~InboxSender();

    // False when the receiver has gone; the message is then dropped here.
    bool send(TransportMessage message) const;

  private:
    void release();
    std::shared_ptr<InboxState> state_;
};

class InboxReceiver {
  public:
    explicit InboxReceiver(std::shared_ptr<InboxState> state);
    InboxReceiver(InboxReceiver&& other) noexcept = default;
    InboxReceiver& operator=(InboxReceiver&& other) noexcept;
    InboxReceiver(const InboxReceiver&) = delete;
    InboxReceiver& operator=(const InboxReceiver&) = delete;
    ~InboxReceiver();

    // The next message; nothing once every sender has gone and the queue is empty.
    std::optional<TransportMessage> recv();
    // As recv, but also nothing when the time passes first.
    std::optional<TransportMessage> recv_until(std::chrono::steady_clock::time_point deadline);

    // The driver is done: queued messages are dropped and later sends fail. Reading afterwards
    // gives nothing.
    void close() { release(); }

  private:
    void release();
    std::shared_ptr<InboxState> state_;
};

std::pair<InboxSender, InboxReceiver> make_inbox();

// The next message within the timeout, or nothing when it passes or every sender has gone (the
// two are not told apart). A timeout too large to add to the current time waits without limit.
std::optional<TransportMessage> recv_message_timeout(InboxReceiver& inbox, std::chrono::nanoseconds timeout);

}  // namespace brindlex
