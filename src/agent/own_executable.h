// The path of this executable, which agents start again as their browser tool server.
#pragma once

#include <string>

#include "lib/result.h"

namespace brindlex {

// The system's error text when it cannot be asked; "Invalid app path" when it is not UTF-8.
Result<std::string> own_executable_path();

}  // namespace brindlex
