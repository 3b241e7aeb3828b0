// The native browser tabs: real web pages in system web views laid over the interface's own
// view, one view per tab, driven by one `BrowserAction` (JSON text) at a time. Every outcome
// (page state, results of tokened actions, alerts, new-tab requests, shortcut keys) comes back
// as the compact JSON text of one `BrowserMessage` through the callback. Main thread only.
#pragma once

#include <cstddef>
#include <string_view>

namespace brindlex::platform {

// The interface's web view of a window, as the shell made it (opaque here).
struct HostView;

// Receives one message; the text is valid only during the call.
using BrowserCallback = void (*)(const char* message);

// The interface's web view of the window with this label, or null when there is none.
HostView* window_host_view(std::string_view label);

// Carries out one action on the tabs over `host`, installing `page_script` into every page a
// new tab loads. A null host leaves everything as it is.
void brindlex_browser(HostView* host, std::string_view action, std::string_view page_script, BrowserCallback callback);

// How many tabs exist (for tests and benchmarks).
std::size_t browser_tab_count();

}  // namespace brindlex::platform
