// Model lists and usage answers of the agent tools, read member by member. Records are written
// in their declared member order; whatever the tools said beyond the named members is passed on.
#include "catalogs/catalog_parse.h"

#include <array>

#include "util/utf8.h"

namespace brindlex::catalogs {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Reads tool output into ordered JSON records without throwing on malformed text: parsing yields a
// discarded value, and the member helpers return null for anything absent or not an object, so
// lookups can be chained. The Claude and agy readers take raw text, two of them line by line
// through each_line, and parse straight into ordered_json. The Codex reader gets an entry already
// parsed as json, so its values pass through ordered(). Wanted members that are absent become null
// in the model records instead of dropping the record.
constexpr std::array<const char*, 5> kClaudeModelKeys{"value", "displayName", "resolvedModel", "supportsEffort",
                                                      "supportedEffortLevels"};

// The pointer looks into value and lives only as long as it does. A member that is present but
// null gives a non-null pointer.
const json* member(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

template <typename J>
const J* ordered_member(const J& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// Absent and null both come out as null; any other type is passed on as it is, without a check.
ordered_json member_or_null(const json& value, const char* key) {
    const json* found = member(value, key);
    return found ? ordered(*found) : ordered_json();
}

// Visits each line of the text (without its line feed).
template <typename F>
void each_line(std::string_view text, F&& visit) {
    // "a\n\nb" gives three visits, the middle one empty, while "a\n" gives one, because nothing is
    // left after the line feed. A carriage return stays part of the line.
    while (!text.empty()) {
        auto end = text.find('\n');
        visit(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

ordered_json ordered(const json& value) {
    // Objects keep the order nlohmann::json gives them (ascending keys); only the type changes.
    switch (value.type()) {
        case json::value_t::object: {
            ordered_json out = ordered_json::object();
            // Each level has to be converted by recursion, as the two JSON types keep objects in
            // different containers.
            for (const auto& [key, element] : value.items()) out[key] = ordered(element);
            return out;
        }
        case json::value_t::array: {
            ordered_json out = ordered_json::array();
            for (const auto& element : value) out.push_back(ordered(element));
            return out;
        }
        case json::value_t::string:
            return value.get<std::string>();
        case json::value_t::boolean:
            return value.get<bool>();
        case json::value_t::number_integer:
            return value.get<std::int64_t>();
        // Signed and unsigned are kept apart so that integers above the signed 64-bit maximum
        // survive.
        case json::value_t::number_unsigned:
            return value.get<std::uint64_t>();
        case json::value_t::number_float:
            return value.get<double>();
        // Null lands here, and so would binary or discarded values.
        default:
            return nullptr;
    }
}

// The model name wins over the id, but only as a string: {"model":5,"id":"x"} gives the id "x",
// and with neither usable the id is null.
ordered_json codex_model(const json& entry) {
    ordered_json model = ordered_json::object();
    const json* name = member(entry, "model");
    const json* id = member(entry, "id");
    if (name && name->is_string())
        model["id"] = name->get<std::string>();
    else if (id && id->is_string())
        model["id"] = id->get<std::string>();
    else
        model["id"] = nullptr;
    model["label"] = member_or_null(entry, "displayName");
    model["default"] = member_or_null(entry, "isDefault");
    model["defaultEffort"] = member_or_null(entry, "defaultReasoningEffort");
    // Always an array, even when the entry names no efforts. From
    // [{"reasoningEffort":"low"},{"reasoningEffort":3},"high"] only "low" is kept.
    ordered_json efforts = ordered_json::array();
    if (const json* supported = member(entry, "supportedReasoningEfforts"); supported && supported->is_array()) {
        for (const auto& option : *supported) {
            const json* effort = member(option, "reasoningEffort");
            if (effort && effort->is_string()) efforts.push_back(effort->get<std::string>());
        }
    }
    model["efforts"] = std::move(efforts);
    return model;
}

Result<ordered_json> claude_models_from_output(std::string_view output) {
    std::optional<ordered_json> found;
    each_line(output, [&](std::string_view line) {
        // each_line cannot be stopped early, so once an answer is found the remaining lines are
        // passed over without parsing.
        if (found) return;
        ordered_json value = ordered_json::parse(line, nullptr, false);
        // Lines that are not JSON are skipped, so other text may surround the answer.
        if (value.is_discarded()) return;
        const ordered_json* response = ordered_member(value, "response");
        if (!response) return;
        const ordered_json* request_id = ordered_member(*response, "request_id");
        // Only the answer carrying this request id counts; the models then sit one level deeper,
        // at response.response.models.
        if (!request_id || !request_id->is_string() || request_id->get<std::string>() != "brindlex-init") return;
        const ordered_json* inner = ordered_member(*response, "response");
        const ordered_json* models = inner ? ordered_member(*inner, "models") : nullptr;
        // Leaves found unset, so a later line with the same id can still supply the list.
        if (!models || !models->is_array()) return;
        ordered_json out = ordered_json::array();
        for (const auto& entry : *models) {
            ordered_json model = ordered_json::object();
            // Every record gets all five keys in this order; an entry that is not an object gives
            // five nulls.
            for (const char* key : kClaudeModelKeys) {
                const ordered_json* value_of_key = ordered_member(entry, key);
                model[key] = value_of_key ? *value_of_key : ordered_json();
            }
            out.push_back(std::move(model));
        }
        found = std::move(out);
    });
    // Tests for an answer, not for models: an empty model array is a success and returns [].
    if (!found) return fail("Claude Code did not report its model list");
    return std::move(*found);
}

ordered_json agy_models_from_output(std::string_view output) {
    ordered_json pairs = ordered_json::array();
    each_line(output, [&](std::string_view line) {
        // The first tab divides the line, so "m1\tModel One" becomes ["m1","Model One"] and later
        // tabs belong to the label.
        auto tab = line.find('\t');
        if (tab == std::string_view::npos) return;
        std::string_view id = trim_whitespace(line.substr(0, tab));
        // A space inside the trimmed id marks the line as something other than a model row. An
        // empty label, by contrast, is kept.
        if (id.empty() || id.find(' ') != std::string_view::npos) return;
        std::string_view label = trim_whitespace(line.substr(tab + 1));
        pairs.push_back(ordered_json::array({std::string(id), std::string(label)}));
    });
    return pairs;
}

Result<ordered_json> agy_usage_from_output(std::string_view output) {
    ordered_json value = ordered_json::parse(output, nullptr, false);
    if (value.is_discarded()) return fail("Antigravity didn't return usage data");
    // The pointer /command/data/groups, one member at a time (a pointer lookup throws on
    // arrays met along the way).
    const ordered_json* groups = &value;
    // Once a step is missing, groups stays null through the remaining keys.
    for (const char* key : {"command", "data", "groups"}) {
        groups = groups ? ordered_member(*groups, key) : nullptr;
    }
    // Groups take precedence over an error member in the same answer, and an empty array still
    // counts as success.
    if (groups && groups->is_array()) return *groups;
    const ordered_json* error = ordered_member(value, "error");
    // The tool's own message is passed on; the general text below serves when it gave none as a
    // string.
    if (error && error->is_string()) return fail(error->get<std::string>());
    return fail("No account quotas available");
}

}  // namespace brindlex::catalogs
