// The Codex app-server JSON-RPC vocabulary as this client speaks it: the messages it writes,
// how it reads what comes back, and the choice of reply for a relayed request. No I/O here;
// the driver (codex_driver.h) and the catalogue probe write and read these values.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace brindlex::codex {

// Question key (Codex's question id) → the user's answer texts, in order.
using Answers = std::map<std::string, std::vector<std::string>>;

inline constexpr std::string_view kInitId = "init";
inline constexpr std::string_view kThreadId = "thread";
inline constexpr std::string_view kTurnId = "turn";
inline constexpr std::string_view kCompactId = "compact";
inline constexpr std::string_view kStopId = "stop";
inline constexpr std::string_view kSteerPrefix = "steer-";

// Sandbox, approval policy and approvals reviewer of a thread for one access level.
struct AccessSettings {
    std::string_view sandbox;
    std::string_view approval_policy;
    std::string_view approvals_reviewer;
};
std::optional<AccessSettings> access_settings(std::string_view access);

nlohmann::json initialize_request();
nlohmann::json initialized_notification();

struct ThreadOptions {
    std::string cwd;
    std::string access;
    std::optional<std::string> model;   // sent only when not empty
    std::optional<std::string> resume;  // present: resume that thread instead of starting one
};
// "thread/start" or "thread/resume" with id "thread"; fails for an unknown access level.
Result<nlohmann::json> thread_request(const ThreadOptions& options);

nlohmann::json compact_request(const std::string& thread_id);
nlohmann::json turn_start_request(const std::string& thread_id, nlohmann::json input,
                                  const std::optional<std::string>& effort);
nlohmann::json steer_request(const std::string& id, const std::string& thread_id, const std::string& turn_id,
                             const std::string& text);
nlohmann::json interrupt_request(const std::string& thread_id, const std::string& turn_id);

// Replies to server requests.
nlohmann::json result_reply(const nlohmann::json& id, nlohmann::json result);
nlohmann::json unhandled_reply(const nlohmann::json& id);
nlohmann::json tool_call_accept_reply(const nlohmann::json& id);

// The `message` of a response's `error` when it is text, else "The Codex request failed".
std::string rpc_error_text(const nlohmann::json& response);

// {key: {"answers": [texts]}} for every key of the user's answers.
nlohmann::json codex_user_answers(const Answers& answers);

enum class MessageKind { Request, Notification, Response };
MessageKind classify(const nlohmann::json& message);

// The synthetic `brindlex/session` line from the thread response's `result`.
nlohmann::json session_line(const std::string& thread_id, const nlohmann::json& thread_result);

// Notifications of the run's own turn that reach the interface.
bool is_forwarded_notification(std::string_view method);

// Requests relayed to the user (approvals, permission requests, questions).
bool is_relayed_request(std::string_view method);

// The browser tool server's confirmation of one of its own tool calls, apart from the
// browser-tool verdict itself: the turn matches, the form is empty, the kind is a tool call.
// Gives the tool name and the `_meta` object to judge, or nothing.
struct ToolCallConfirmation {
    std::optional<std::string> tool_name;
    nlohmann::json meta;
};
std::optional<ToolCallConfirmation> browser_tool_confirmation(const nlohmann::json& request,
                                                              const std::string& turn_id);

// The `result` answering a relayed request with the user's decision or answers; a failure is
// the text the user sees (the request stays pending).
Result<nlohmann::json> approval_result(const nlohmann::json& stored_request, bool allow);
Result<nlohmann::json> answers_result(const nlohmann::json& stored_request, const Answers& answers);

// Text member of an object, or nothing.
const std::string* text_member(const nlohmann::json& value, std::string_view key);

}  // namespace brindlex::codex
