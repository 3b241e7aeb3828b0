// The path of this executable, which agents start again as their browser tool server and the
// electrical tools as their build front end.
#pragma once

#include <string>

#include "lib/result.h"

namespace brindlex::platform {

// The system's error text when it cannot be asked; "Invalid app path" when it is not UTF-8.
Result<std::string> own_executable_path();

}  // namespace brindlex::platform
