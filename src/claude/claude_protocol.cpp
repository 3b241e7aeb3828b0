// Messages and reply choices of the Claude Code stream-JSON client. Every object is a generic
// JSON map, so members go out in ascending key order.
#include "util/json_members.h"
#include "claude/claude_protocol.h"

#include <array>
#include <utility>

namespace brindlex::claude {

using nlohmann::json;

namespace {

using json_members::member;

constexpr const char* kDenyMessage = "Permission was declined. Stop and explain what is needed.";
// Returned when the kind of answer doesn't fit the request: a plain approval for a question, or
// answers for a tool that isn't one.
constexpr const char* kRequestChanged = "This request has changed";

struct TypeRow {
    std::string_view type;
    LineKind kind;
};

// The count must match the rows. A larger one would still compile and add rows with an empty type
// and the enum's first value, Forward, so a line whose type is "" would be forwarded.
constexpr std::array<TypeRow, 10> kLineTypes{{
    {"user", LineKind::Forward},
    {"system", LineKind::Forward},
    {"assistant", LineKind::Forward},
    {"stream_event", LineKind::Forward},
    {"rate_limit_event", LineKind::Forward},
    {"result", LineKind::Result},
    {"prompt_suggestion", LineKind::PromptSuggestion},
    {"control_request", LineKind::ControlRequest},
    {"control_response", LineKind::ControlResponse},
    {"control_cancel_request", LineKind::CancelRequest},
}};

json input_of(const json& request) {
    const json* input = member(request, "input");
    return input ? *input : json();
}

// The question texts with the user's answers, each question's texts joined with ", ".
Result<json> composed_answers(const json& input, const Answers& answers) {
    // Answers are looked up by position but written under the question's text. For two questions,
    // {"0": ["A", "B"], "1": ["C"]} gives the first text "A, B" and the second "C". Two questions
    // with the same text share one member, and the later answer stays.
    const json* questions = member(input, "questions");
    if (!questions || !questions->is_array()) return fail("Missing questions");
    json out = json::object();
    for (std::size_t i = 0; i < questions->size(); ++i) {
        const json* question = member((*questions)[i], "question");
        if (!question || !question->is_string()) return fail("Missing question");
        auto it = answers.find(std::to_string(i));
        // One unanswered question fails the whole set, so no partial answer is written. Positions
        // beyond the last question are ignored.
        if (it == answers.end() || it->second.empty()) return fail("Please answer each question");
        std::string joined;
        for (const auto& text : it->second) {
            if (!joined.empty()) joined += ", ";
            joined += text;
        }
        out[question->get<std::string>()] = std::move(joined);
    }
    return out;
}

}  // namespace

// The driver recognises the reply by this same ID, so both must use kInitRequestId. In these
// braces, a list made up only of pairs that start with a string becomes a JSON object.
json initialize_request() {
    return {{"type", "control_request"}, {"request_id", kInitRequestId}, {"request", {{"subtype", "initialize"}}}};
}

json user_message(json content) {
    return {{"type", "user"},
            {"message", {{"role", "user"}, {"content", std::move(content)}}},
            {"parent_tool_use_id", nullptr}};
}

// Carries denials as well as approvals: "success" only says that the control request was answered,
// and the decision is the `behavior` inside `body`.
json claude_allow_response(const json& request_id, json body) {
    return {{"type", "control_response"},
            {"response", {{"subtype", "success"}, {"request_id", request_id}, {"response", std::move(body)}}}};
}

json claude_deny_response(const json& request_id) {
    return claude_allow_response(request_id, {{"behavior", "deny"}, {"message", kDenyMessage}});
}

// `input` is what the tool is to run with: the request's own input for an approval, or that input
// with `answers` added for a question.
json allow_with_input(const json& request_id, json input) {
    return claude_allow_response(request_id, {{"behavior", "allow"}, {"updatedInput", std::move(input)}});
}

// Used for control requests other than "can_use_tool", so that they too get a reply under their
// own ID.
json unsupported_response(const json& request_id) {
    return {{"type", "control_response"},
            {"response", {{"subtype", "error"}, {"request_id", request_id}, {"error", "Unsupported host request"}}}};
}

// Nothing waits for a reply to this ID, as the driver finishes right after writing it.
json interrupt_request() {
    return {{"type", "control_request"}, {"request_id", "brindlex-stop"}, {"request", {{"subtype", "interrupt"}}}};
}

// Both members are always present; a list the child didn't send goes out as null.
json catalog_line(const json& inner) {
    const json* models = member(inner, "models");
    const json* commands = member(inner, "commands");
    return {{"type", "brindlex_catalog"},
            {"models", models ? *models : json()},
            {"commands", commands ? *commands : json()}};
}

LineKind classify_line(const json& line) {
    const json* type = member(line, "type");
    if (!type || !type->is_string()) return LineKind::Drop;
    const auto& text = type->get_ref<const std::string&>();
    for (const auto& row : kLineTypes)
        if (row.type == text) return row.kind;
    // An unknown type is dropped, not treated as an error, so a new kind of line doesn't end the
    // turn. It reaches the interface only once it has a row in the table.
    return LineKind::Drop;
}

bool is_question(const json& request) {
    const json* tool = member(request, "tool_name");
    return tool && tool->is_string() && tool->get_ref<const std::string&>() == kQuestionTool;
}

Result<json> approval_message(const json& request_id, const json& request, bool allow) {
    // Checked first because declining fits every request, questions included.
    if (!allow) return claude_deny_response(request_id);
    // A question is answered with answers; a bare "allow" would let it go unanswered.
    if (is_question(request)) return fail(kRequestChanged);
    return allow_with_input(request_id, input_of(request));
}

Result<json> answers_message(const json& request_id, const json& request, const Answers& answers) {
    if (!is_question(request)) return fail(kRequestChanged);
    // No answers at all means the user declined the question, whereas a set with gaps fails in
    // composed_answers().
    if (answers.empty()) return claude_deny_response(request_id);
    // A copy, so adding `answers` leaves the stored request as it was if the reply can't be
    // written and the user tries again.
    json input = input_of(request);
    auto composed = composed_answers(input, answers);
    if (!composed.ok()) return std::move(composed).error();
    // `input` is the stored request's input; a question's input is always an object here
    // (requests with other inputs were denied before they became pending).
    input["answers"] = std::move(*composed);
    return allow_with_input(request_id, std::move(input));
}

}  // namespace brindlex::claude
