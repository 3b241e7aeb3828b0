// Reading a TurnRequest from the interface's JSON.
#include "agent/request/turn_request.h"

#include "lib/json_record.h"

namespace brindlex {
namespace {

// Decodes the interface's JSON object into a TurnRequest, field by field, and returns at the first
// failure, so the order of the reads decides which error is reported when several fields are bad.
// Values are not judged here: an unknown provider or access text decodes and is refused later. The
// two provider predicates are not opposites, since antigravity is neither structured nor plain.
Result<std::optional<Focus>> decode_focus(const nlohmann::json& object) {
    const auto* value = record::member(object, "workspace");
    // Null counts as absent, and both succeed with an empty optional; failure is kept for a value
    // that is present but malformed.
    if (!value || value->is_null()) return std::optional<Focus>();
    const auto* focus = TRY(record::object(*value, "Focus"));
    Focus out;
    out.root = TRY(record::required_text(*focus, "root"));
    out.folder = TRY(record::required_text(*focus, "folder"));
    return std::optional<Focus>(std::move(out));
}

Result<std::vector<Screenshot>> decode_screenshots(const nlohmann::json& object) {
    const auto* value = record::member(object, "screenshots");
    std::vector<Screenshot> out;
    // An absent or null list gives an empty vector, so later code cannot tell it from an explicit
    // [].
    if (!value || value->is_null()) return out;
    if (!value->is_array()) return record::invalid_type(*value, "a sequence");
    // One bad element fails the whole request; no partial list is returned.
    for (const auto& element : *value) out.push_back(TRY(decode_screenshot(element)));
    return out;
}

}  // namespace

Result<TurnRequest> decode_turn_request(const nlohmann::json& value) {
    const auto* object = TRY(record::object(value, "TurnRequest"));
    const auto& o = *object;
    TurnRequest req;
    req.thread_id = TRY(record::required_text(o, "threadId"));
    req.run_id = TRY(record::required_text(o, "runId"));
    req.provider = TRY(record::required_text(o, "provider"));
    req.cwd = TRY(record::required_text(o, "cwd"));
    req.workspace = TRY(decode_focus(o));
    req.browser = TRY(record::flag(o, "browser"));
    req.prompt_suggestions = TRY(record::flag(o, "promptSuggestions"));
    req.compact = TRY(record::flag(o, "compact"));
    req.deployment_targets = TRY(record::optional_texts(o, "deploymentTargets"));
    req.screenshots = TRY(decode_screenshots(o));
    req.prompt = TRY(record::required_text(o, "prompt"));
    req.model = TRY(record::optional_text(o, "model"));
    req.effort = TRY(record::optional_text(o, "effort"));
    req.access = TRY(record::required_text(o, "access"));
    req.resume = TRY(record::optional_text(o, "resume"));
    req.binary = TRY(record::optional_text(o, "binary"));
    return req;
}

bool is_structured_provider(const std::string& provider) { return provider == "claude" || provider == "codex"; }
bool is_plain_run(const std::string& provider) { return provider == "shell" || provider == "superbuild"; }

}  // namespace brindlex
