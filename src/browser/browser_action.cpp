/*
 * Vets a single browser action before it reaches the tabs: the checks run in a fixed order, return
 * at the first failure, and otherwise yield the action serialized as compact JSON.
 */
#include "browser/browser_action.h"

#include <algorithm>

#include "platform/browser/web_address.h"

namespace brindlex::browser {

bool is_browser_op(std::string_view op) {
    return std::find(kBrowserOps.begin(), kBrowserOps.end(), op) != kBrowserOps.end();
}

bool is_tab_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    // Plain byte ranges rather than isalnum keep the answer independent of the locale and reject
    // every byte of a multi-byte UTF-8 character.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

Result<std::string> check_browser_action(const nlohmann::json& action, std::string_view window) {
    if (window != "main") return fail("Invalid browser host");
    if (!action.is_object()) return fail("Missing browser tab");
    auto id = action.find("id");
    if (id == action.end() || !id->is_string()) return fail("Missing browser tab");
    if (!is_tab_id(id->get_ref<const std::string&>())) return fail("Invalid tab");
    auto op = action.find("op");
    if (op == action.end() || !op->is_string() || !is_browser_op(op->get_ref<const std::string&>()))
        return fail("Unknown browser action");
    // Only "go" has its address examined; check.problem is read only when no address came back, to
    // pick between the two messages.
    if (*op == "go") {
        auto url = action.find("url");
        if (url == action.end() || !url->is_string()) return fail("Enter an address");
        auto check = check_web_address(url->get_ref<const std::string&>());
        if (!check.address) {
            if (check.problem == AddressProblem::NotAnAddress) return fail("Invalid address");
            return fail("Use an HTTP or HTTPS address without credentials.");
        }
    }
    // dump() throws when a string is not valid UTF-8, so the exception becomes an ordinary error
    // result here.
    std::string text;
    try {
        text = action.dump();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (text.size() > kMaxActionBytes) return fail("Browser action too large");
    return text;
}

}  // namespace brindlex::browser
