// Claude Code's stream-JSON control protocol as this client speaks it: the messages it writes,
// how it sorts the lines it reads, and the reply to a pending permission request. No I/O here;
// the driver (claude_driver.h) and the catalogue command write and read these values.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace brindlex::claude {

// Question position in decimal ("0", "1", ...) → the user's answer texts.
using Answers = std::map<std::string, std::vector<std::string>>;

inline constexpr std::string_view kInitRequestId = "brindlex-init";
inline constexpr std::string_view kBrowserToolPrefix = "mcp__brindlex_browser__";
inline constexpr std::string_view kQuestionTool = "AskUserQuestion";

nlohmann::json initialize_request();
nlohmann::json user_message(nlohmann::json content);
nlohmann::json claude_allow_response(const nlohmann::json& request_id, nlohmann::json body);
nlohmann::json claude_deny_response(const nlohmann::json& request_id);
nlohmann::json allow_with_input(const nlohmann::json& request_id, nlohmann::json input);
nlohmann::json unsupported_response(const nlohmann::json& request_id);
nlohmann::json interrupt_request();

// The synthetic `brindlex_catalog` line from the initialize response's inner `response`.
nlohmann::json catalog_line(const nlohmann::json& inner);

// What the driver does with one line of the child's output, by its `type`.
enum class LineKind { Forward, Result, PromptSuggestion, ControlRequest, ControlResponse, CancelRequest, Drop };
LineKind classify_line(const nlohmann::json& line);

// The line written in answer to a pending `can_use_tool` request, or the text the user sees
// when the answer does not fit the request (the request then stays pending).
Result<nlohmann::json> approval_message(const nlohmann::json& request_id, const nlohmann::json& request, bool allow);
Result<nlohmann::json> answers_message(const nlohmann::json& request_id, const nlohmann::json& request,
                                       const Answers& answers);

bool is_question(const nlohmann::json& request);

}  // namespace brindlex::claude
