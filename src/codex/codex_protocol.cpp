// Messages and reply choices of the Codex app-server client. Every object is a generic JSON map,
// so members go out in ascending key order.
#include "util/json_members.h"
#include "codex/codex_protocol.h"

#include <array>
#include <utility>

#include "config/app_config.h"

namespace brindlex::codex {

using nlohmann::json;

namespace {

using json_members::member;

struct AccessRow {
    std::string_view access;
    AccessSettings settings;
};

// Maps each access level to its thread settings. "auto" has the sandbox and approval policy of
// "edits" and differs in the reviewer alone; "plan" and "full" share the "never" policy but sit at
// opposite ends of the sandbox range.
constexpr std::array<AccessRow, 4> kAccessTable{{
    {"plan", {"read-only", "never", "user"}},
    {"edits", {"workspace-write", "on-request", "user"}},
    {"auto", {"workspace-write", "on-request", "auto_review"}},
    {"full", {"danger-full-access", "never", "user"}},
}};

// Names are matched exactly. The driver emits turn/completed, serverRequest/resolved and
// account/rateLimits/updated in branches of its own, so they are not listed. Keep the array size
// equal to the number of names: a larger size would add empty entries.
constexpr std::array<std::string_view, 12> kForwardedNotifications{
    "turn/started",
    "turn/plan/updated",
    "item/started",
    "item/completed",
    "item/agentMessage/delta",
    "item/reasoning/summaryTextDelta",
    "item/plan/delta",
    "item/fileChange/patchUpdated",
    "item/commandExecution/outputDelta",
    "thread/tokenUsage/updated",
    "model/rerouted",
    "error",
};

constexpr std::string_view kCommandApproval = "item/commandExecution/requestApproval";
constexpr std::string_view kFileChangeApproval = "item/fileChange/requestApproval";
constexpr std::string_view kPermissionsApproval = "item/permissions/requestApproval";
constexpr std::string_view kUserInput = "item/tool/requestUserInput";

// Each name here needs a matching answer: the first three are served by approval_result, the last
// by answers_result. A name added without one would reach the user but could not be answered.
constexpr std::array<std::string_view, 4> kRelayedRequests{kCommandApproval, kFileChangeApproval, kPermissionsApproval,
                                                           kUserInput};

// Shown when the kind of answer does not fit the stored request, such as an approval sent for a
// question.
constexpr const char* kRequestChanged = "This request has changed";

bool has_nonempty(const std::optional<std::string>& text) { return text && !text->empty(); }

// The view points into the message, which must outlive it. A missing or non-text method gives an
// empty view, which equals none of the known names.
std::string_view method_of(const json& message) {
    const std::string* method = text_member(message, "method");
    return method ? std::string_view(*method) : std::string_view();
}

// A decision must be one that Codex offered, when it says which ones it offers. Declining falls
// back to "cancel" when only that way of saying no is on offer.
Result<std::string> offered_decision(const json& params, std::string chosen, bool allow) {
    const json* offered = member(params, "availableDecisions");
    // Without a list there is nothing to check against, so the choice goes out as it is.
    if (!offered || !offered->is_array()) return chosen;
    auto holds = [&](std::string_view text) {
        // Elements that are not text are passed over, not treated as an error.
        for (const auto& element : *offered)
            if (element.is_string() && element.get_ref<const std::string&>() == text) return true;
        return false;
    };
    if (holds(chosen)) return chosen;
    // With ["accept", "cancel"] on offer, a refusal becomes "cancel". An approval has no such
    // substitute: if "accept" is not listed, the call fails rather than pick another form of
    // consent.
    if (!allow && holds("cancel")) return std::string("cancel");
    return fail("Codex didn't offer this decision");
}

}  // namespace

const std::string* text_member(const json& value, std::string_view key) {
    const json* found = member(value, key);
    // Gives a pointer into the value, so no text is copied; it is valid while that value stays
    // unchanged. A member of another type counts as absent.
    return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

std::optional<AccessSettings> access_settings(std::string_view access) {
    for (const auto& row : kAccessTable)
        if (row.access == access) return row.settings;
    // There is no default level, so an unknown name cannot end up with some other level's rights.
    return std::nullopt;
}

json initialize_request() {
    return {{"id", kInitId},
            {"method", "initialize"},
            {"params",
             {{"clientInfo", {{"name", "brindlex"}, {"title", config::kProductName}, {"version", config::kVersion}}},
              {"capabilities",
               {{"experimentalApi", true}, {"requiredHumanApproval", true}, {"requestAttestation", false}}}}}};
}

json initialized_notification() { return {{"method", "initialized"}, {"params", json::object()}}; }

Result<json> thread_request(const ThreadOptions& options) {
    auto settings = access_settings(options.access);
    // Checked before anything is built, so a run with an unknown level never asks for a thread.
    if (!settings) return fail("Unknown access mode");
    json params = {{"cwd", options.cwd},
                   {"sandbox", settings->sandbox},
                   {"approvalPolicy", settings->approval_policy},
                   {"approvalsReviewer", settings->approvals_reviewer}};
    // An empty name is treated like an absent one, and the member is left out instead of being
    // sent as "".
    if (has_nonempty(options.model)) params["model"] = *options.model;
    const char* method = "thread/start";
    // Presence alone decides this, so even an empty id selects thread/resume. Both methods use the
    // same request id, which lets the driver handle either response in one branch.
    if (options.resume) {
        method = "thread/resume";
        params["threadId"] = *options.resume;
        params["excludeTurns"] = true;
    }
    return json{{"id", kThreadId}, {"method", method}, {"params", std::move(params)}};
}

json compact_request(const std::string& thread_id) {
    return {{"id", kCompactId}, {"method", "thread/compact/start"}, {"params", {{"threadId", thread_id}}}};
}

json turn_start_request(const std::string& thread_id, json input, const std::optional<std::string>& effort) {
    json params = {{"threadId", thread_id}, {"input", std::move(input)}};
    // As with the model, an empty effort is left out.
    if (has_nonempty(effort)) params["effort"] = *effort;
    return {{"id", kTurnId}, {"method", "turn/start"}, {"params", std::move(params)}};
}

json steer_request(const std::string& id, const std::string& thread_id, const std::string& turn_id,
                   const std::string& text) {
    // json::array makes the outer list an array whatever its contents; the inner pairs form its
    // single object.
    json input = json::array({{{"type", "text"}, {"text", text}, {"text_elements", json::array()}}});
    // expectedTurnId names the turn the text is meant for, as known to the driver when it writes
    // the steer.
    return {{"id", id},
            {"method", "turn/steer"},
            {"params", {{"threadId", thread_id}, {"expectedTurnId", turn_id}, {"input", std::move(input)}}}};
}

json interrupt_request(const std::string& thread_id, const std::string& turn_id) {
    return {{"id", kStopId}, {"method", "turn/interrupt"}, {"params", {{"threadId", thread_id}, {"turnId", turn_id}}}};
}

json result_reply(const json& id, json result) { return {{"id", id}, {"result", std::move(result)}}; }

json unhandled_reply(const json& id) {
    // -32601 is JSON-RPC's "method not found" code. Sending it gives the server an answer, so it
    // is not left waiting for one.
    return {{"id", id}, {"error", {{"code", -32601}, {"message", "Brindlex does not handle this request"}}}};
}

json tool_call_accept_reply(const json& id) {
    return result_reply(id, {{"action", "accept"}, {"content", json::object()}});
}

std::string rpc_error_text(const json& response) {
    const json* error = member(response, "error");
    // An error without a text message, such as {"code": 1}, falls through to the general wording,
    // so the result is not left without an explanation.
    if (error) {
        if (const std::string* message = text_member(*error, "message")) return *message;
    }
    return "The Codex request failed";
}

json codex_user_answers(const Answers& answers) {
    // Started as an object so that no answers gives {} and not null.
    json out = json::object();
    for (const auto& [key, texts] : answers) out[key] = {{"answers", texts}};
    return out;
}

MessageKind classify(const json& message) {
    // The method decides first: anything without a text method is a Response, including values
    // that are not objects. The driver's handlers rely on this when they read the method of a
    // request or notification.
    if (!message.is_object() || !text_member(message, "method")) return MessageKind::Response;
    const json* id = member(message, "id");
    // Just null and absence make a notification. An id of 0 or "" still marks a request that
    // expects a reply.
    return id && !id->is_null() ? MessageKind::Request : MessageKind::Notification;
}

json session_line(const std::string& thread_id, const json& thread_result) {
    const json* model = member(thread_result, "model");
    const json* effort = member(thread_result, "reasoningEffort");
    // The model and effort are copied as they came, and sent as null when absent, so both keys are
    // present in each session line.
    return {{"method", "brindlex/session"},
            {"params",
             {{"threadId", thread_id}, {"model", model ? *model : json()}, {"effort", effort ? *effort : json()}}}};
}

bool is_forwarded_notification(std::string_view method) {
    for (auto name : kForwardedNotifications)
        if (name == method) return true;
    return false;
}

bool is_relayed_request(std::string_view method) {
    for (auto name : kRelayedRequests)
        if (name == method) return true;
    return false;
}

std::optional<ToolCallConfirmation> browser_tool_confirmation(const json& request, const std::string& turn_id) {
    // Each check gives up with nothing at the first mismatch, so a confirmation is recognised when
    // the whole shape fits. The result says what the request is; whether to accept it is left to
    // the caller.
    if (method_of(request) != "mcpServer/elicitation/request") return std::nullopt;
    const json* params = member(request, "params");
    if (!params || !params->is_object()) return std::nullopt;
    const std::string* turn = text_member(*params, "turnId");
    // The turn id must be there and match; a request that names no turn is not taken as a
    // confirmation.
    if (!turn || *turn != turn_id) return std::nullopt;
    const std::string* server = text_member(*params, "serverName");
    const std::string* mode = text_member(*params, "mode");
    if (!server || *server != "brindlex_browser" || !mode || *mode != "form") return std::nullopt;
    // Only a bare yes/no confirmation: a form that asks for data goes to the user.
    const json* schema = member(*params, "requestedSchema");
    if (!schema || !schema->is_object()) return std::nullopt;
    const std::string* type = text_member(*schema, "type");
    const json* properties = member(*schema, "properties");
    const json* required = member(*schema, "required");
    // The properties member has to be present and empty: {} passes, while a missing one or
    // {"name": {...}} does not.
    if (!type || *type != "object" || !properties || !properties->is_object() || !properties->empty())
        return std::nullopt;
    // This member may be missing, but if present it must be an empty array.
    if (required && !(required->is_array() && required->empty())) return std::nullopt;
    const json* meta = member(*params, "_meta");
    if (!meta || !meta->is_object()) return std::nullopt;
    const std::string* kind = text_member(*meta, "codex_approval_kind");
    if (!kind || *kind != "mcp_tool_call") return std::nullopt;
    // Holds its own copy of the metadata, so it does not depend on the request staying in place.
    // The tool name may remain unset, in which case the driver does not ask for a verdict.
    ToolCallConfirmation confirmation{std::nullopt, *meta};
    if (const std::string* tool = text_member(*meta, "tool_name")) confirmation.tool_name = *tool;
    return confirmation;
}

Result<json> approval_result(const json& stored_request, bool allow) {
    std::string_view method = method_of(stored_request);
    // Static, so the pointer to it holds for the rest of the call; a request without params is
    // then read as one with no members.
    static const json kNoParams = json::object();
    const json* params = member(stored_request, "params");
    if (!params) params = &kNoParams;
    if (method == kCommandApproval || method == kFileChangeApproval) {
        // The user's yes or no becomes "accept" or "decline", then is checked against what Codex
        // offered. A failure here leaves the request pending in the driver.
        auto decision = offered_decision(*params, allow ? "accept" : "decline", allow);
        if (!decision.ok()) return std::move(decision).error();
        return json{{"decision", *decision}};
    }
    if (method == kPermissionsApproval) {
        // This request has no decision word: a refusal is an empty grant, and an approval returns
        // the permissions exactly as asked. Both carry the scope "turn".
        json granted = json::object();
        if (allow) {
            const json* asked = member(*params, "permissions");
            granted = asked ? *asked : json();
        }
        return json{{"permissions", std::move(granted)}, {"scope", "turn"}};
    }
    return fail(kRequestChanged);
}

Result<json> answers_result(const json& stored_request, const Answers& answers) {
    // Answers fit just the question request; for an approval request this fails, and the request
    // stays open for the right kind of reply.
    if (method_of(stored_request) != kUserInput) return fail(kRequestChanged);
    return json{{"answers", codex_user_answers(answers)}};
}

}  // namespace brindlex::codex
