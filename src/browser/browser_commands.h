// The road between `browser_action` and the native tabs: posting one action to the main thread
// and carrying the tabs' messages out as `browser://event`.
#pragma once

#include <string>

#include "lib/result.h"

namespace brindlex::browser {

// Posts one call of the tab module with the action text (checked, compact JSON) and the page
// script for the calling window's interface view; returns as soon as it is posted.
Result<void> post_browser_command(std::string window, std::string action);

// The tabs' callback: one message text, parsed and emitted unchanged as `browser://event`.
// A missing text, or one that is not JSON, is dropped.
void forward_browser_message(const char* text);

}  // namespace brindlex::browser
