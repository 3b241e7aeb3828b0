// The interface's answers to forwarded browser calls: one process-wide table from request token
// to the one-shot channel its bridge thread waits on.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "transport/one_shot_channel.h"

namespace brindlex {

using BrowserReplySender = OneShotSender<nlohmann::json>;
using BrowserReplyReceiver = OneShotReceiver<nlohmann::json>;

// Puts the sender under the token; an entry already there is replaced and its sender released.
void insert_pending_browser_reply(const std::string& token, BrowserReplySender sender);

// Removes the token's entry if it is still there (the bridge stopped waiting).
void remove_pending_browser_reply(const std::string& token);

// The command browser_reply: hands the result to the call waiting under the token. An unknown
// token (answered already, timed out, never issued) does nothing. Never blocks.
void browser_reply(const std::string& token, nlohmann::json result);

}  // namespace brindlex
