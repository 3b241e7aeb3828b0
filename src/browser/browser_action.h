// `browser_action`'s own checks: the calling window, the tab id, the operation, the address of
// a `go` and the size limit. What each operation does inside a tab is the tab module's
// (platform/browser/browser_tabs.h) and the page script's (native/page_script.js).
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace brindlex::browser {

// The largest action text handed to the tabs, in bytes of compact JSON.
constexpr std::size_t kMaxActionBytes = 65536;

// Every operation a tab knows.
constexpr std::array<std::string_view, 22> kBrowserOps = {
    "go",     "hide",    "back",    "stop",       "zoom",       "copy",       "read",   "pick",
    "find",   "fill",    "close",   "click",      "reset",      "layout",     "reload", "target",
    "scroll", "forward", "inspect", "screenshot", "cancelPick", "diagnostics"};

bool is_browser_op(std::string_view op);

// Tab ids: 1 to 64 bytes of ASCII letters, digits, "_" and "-".
bool is_tab_id(std::string_view id);

// Checks the action in the command's order and answers it as compact JSON text; the first
// failure is the command's error text.
Result<std::string> check_browser_action(const nlohmann::json& action, std::string_view window);

}  // namespace brindlex::browser
