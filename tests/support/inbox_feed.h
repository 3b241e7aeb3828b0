// The interface's side of a protocol driver's inbox in tests: child lines, stops, closed output
// and host commands (approvals, answers, steers) queued for the driver, and the replies the
// driver owes for the host commands.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "transport/host_command.h"
#include "transport/inbox.h"

namespace brindlex::test {

struct InboxFeed {
    std::pair<InboxSender, InboxReceiver> inbox = make_inbox();
    // One per host command, in order; read them after the run.
    std::vector<HostReplyReceiver> replies;

    void line(nlohmann::json value) { inbox.first.send(TransportMessage{TransportMessage::Line{std::move(value)}}); }
    void stop() { inbox.first.send(TransportMessage{TransportMessage::Stop{}}); }
    void closed() { inbox.first.send(TransportMessage{TransportMessage::Closed{}}); }
    void host(HostCommand command) {
        auto [sender, receiver] = make_one_shot<HostReply>();
        replies.push_back(std::move(receiver));
        inbox.first.send(TransportMessage{TransportMessage::Host{std::move(command), std::move(sender)}});
    }
    void approve(nlohmann::json id, bool allow) { host(HostCommand{HostCommand::Approval{std::move(id), allow}}); }
    void answer(nlohmann::json id, std::map<std::string, std::vector<std::string>> answers) {
        host(HostCommand{HostCommand::Answers{std::move(id), std::move(answers)}});
    }
    void steer(std::string text) { host(HostCommand{HostCommand::Steer{std::move(text)}}); }
    // The driver then sees its inbox closed once it has read what was queued.
    void drop_senders() { auto dropped = std::move(inbox.first); }
};

}  // namespace brindlex::test
