// The browser tools' call rule, as one table of tools and their argument checks.
#include "browser_mcp/call_rule.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "util/utf8.h"

namespace brindlex {
namespace {

using nlohmann::json;

constexpr std::size_t kFillValueMaxBytes = 1000;
constexpr std::size_t kFolderMaxBytes = 512;
constexpr std::int64_t kScrollMax = 2000;
constexpr unsigned kRefMax = 90;

// An object with exactly these keys.
bool has_exactly(const json& arguments, std::initializer_list<const char*> keys) {
    // Equal size plus the presence of each listed key rules out extras, provided the list has no
    // repeats: {"ref", "value", "x"} has three keys against two and fails.
    if (!arguments.is_object() || arguments.size() != keys.size()) return false;
    for (const char* key : keys)
        if (!arguments.contains(key)) return false;
    return true;
}

// Null stands for an absent "arguments", so leaving it out and sending {} are equally accepted.
bool no_arguments(const json& arguments) { return arguments.is_null() || (arguments.is_object() && arguments.empty()); }

// Decimal digits, optionally after one "+", worth 1 to 90; leading zeros are fine, so the
// value is compared digit by digit and never overflows.
bool valid_ref(const json& ref) {
    if (!ref.is_string()) return false;
    std::string_view text = ref.get_ref<const std::string&>();
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    unsigned value = 0;
    // The value is at most 90 before each step, so no step computes more than 909. "+007" goes 0,
    // 0, 7 and passes; "91" goes 9, 91 and is refused; "0" gets through the loop and fails the
    // final test.
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > kRefMax) return false;
    }
    return value >= 1;
}

bool scroll_arguments(const json& arguments) {
    if (!has_exactly(arguments, {"delta"})) return false;
    const json& delta = arguments["delta"];
    // Unsigned values are compared as unsigned first, since a huge one such as 2^64 - 1 would turn
    // into -1 as a signed number and pass. Floating-point values, even 5.0, are refused by the
    // next check.
    if (delta.is_number_unsigned()) return delta.get<std::uint64_t>() <= static_cast<std::uint64_t>(kScrollMax);
    if (!delta.is_number_integer()) return false;
    auto value = delta.get<std::int64_t>();
    return value >= -kScrollMax && value <= kScrollMax;
}

bool click_arguments(const json& arguments) { return has_exactly(arguments, {"ref"}) && valid_ref(arguments["ref"]); }

bool fill_arguments(const json& arguments) {
    if (!has_exactly(arguments, {"ref", "value"}) || !valid_ref(arguments["ref"])) return false;
    const json& value = arguments["value"];
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    // The limit counts UTF-8 bytes, not characters: 500 two-byte characters just fit.
    return text.size() <= kFillValueMaxBytes && !has_control_character(text);
}

// A relative folder without ".." pieces; planning checks the folder itself.
bool preview_arguments(const json& arguments) {
    if (no_arguments(arguments)) return true;
    if (!has_exactly(arguments, {"folder"}) || !arguments["folder"].is_string()) return false;
    const auto& folder = arguments["folder"].get_ref<const std::string&>();
    if (folder.empty() || folder.size() > kFolderMaxBytes || folder.front() == '/' || has_control_character(folder))
        return false;
    // Each piece between slashes is compared whole, so "a/../b" fails at its second piece while
    // "a..b" passes. A trailing slash yields an empty last piece, which is accepted.
    std::size_t start = 0;
    for (;;) {
        std::size_t end = folder.find('/', start);
        std::string_view piece =
            std::string_view(folder).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// One row per tool. A new tool needs only a row and a check that copes with null, because a
// request without arguments reaches the check as null.
struct ToolRule {
    std::string_view name;
    bool refused_when_read_only;
    bool (*arguments_ok)(const json&);
};

constexpr ToolRule kRules[] = {
    {"read_page", false, no_arguments},         {"screenshot", false, no_arguments},
    {"diagnostics", false, no_arguments},       {"scroll", false, scroll_arguments},
    {"click", true, click_arguments},           {"fill", true, fill_arguments},
    {"start_preview", true, preview_arguments},
};

}  // namespace

// The first row with the request's name decides, and a name without a row is refused. Other
// top-level keys of the request are not looked at.
bool validate_browser_call(const json& request, bool read_only) {
    if (!request.is_object()) return false;
    auto name = request.find("name");
    if (name == request.end() || !name->is_string()) return false;
    auto found = request.find("arguments");
    // Static, so the reference below can bind to a lasting null value and neither branch copies
    // the arguments.
    static const json kNull;
    const json& arguments = found == request.end() ? kNull : *found;
    for (const auto& rule : kRules) {
        if (rule.name != name->get_ref<const std::string&>()) continue;
        // Read-only refusal comes before the argument check, so such a tool is turned down
        // whatever its arguments are.
        if (read_only && rule.refused_when_read_only) return false;
        return rule.arguments_ok(arguments);
    }
    return false;
}

// json::array keeps "content" a list even though it holds a single text object.
json tool_error_result(std::string_view text) {
    return json{{"content", json::array({json{{"type", "text"}, {"text", std::string(text)}}})}, {"isError", true}};
}

}  // namespace brindlex
