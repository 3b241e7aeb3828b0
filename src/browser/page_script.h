// The page script (native/page_script.js), compiled into the executable as plain text and
// handed to the tabs with every action.
#pragma once

#include <string_view>

namespace brindlex::browser {

std::string_view page_script();

}  // namespace brindlex::browser
