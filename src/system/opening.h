// The product's rules in front of the platform's openers: only web links are opened as links,
// and "open with" takes only the ids of the app table.
#pragma once

#include <string>

#include "lib/result.h"

namespace brindlex {

// "https://" or "http://" (lower case) or "Only web links can be opened".
Result<void> open_web_link(const std::string& url);

// `app` is an id of the app table; anything else is refused and never run.
Result<void> open_with(const std::string& app, const std::string& path);

}  // namespace brindlex
