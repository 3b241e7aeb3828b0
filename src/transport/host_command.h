// A message from the interface to a running turn, as the protocol driver receives it, with the
// channel on which the driver answers it exactly once: success, or one text for the user.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "lib/result.h"
#include "transport/one_shot_channel.h"

namespace brindlex {

struct HostCommand {
    struct Steer {
        std::string text;
    };
    // Ids keep their JSON type: a driver compares them as JSON values, so 7 never matches "7".
    struct Approval {
        nlohmann::json id;
        bool allow = false;
    };
    struct Answers {
        nlohmann::json id;
        std::map<std::string, std::vector<std::string>> answers;  // empty: the user declined
    };
    std::variant<Steer, Approval, Answers> kind;
};

using HostReply = Result<void>;
using HostReplySender = OneShotSender<HostReply>;
using HostReplyReceiver = OneShotReceiver<HostReply>;

}  // namespace brindlex
