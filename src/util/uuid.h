// Random UUIDs (version 4) from the system's random source, for tokens and fresh folder names.
#pragma once

#include <string>

#include "lib/result.h"

namespace brindlex {

// 32 lower-case hexadecimal digits, with the four hyphens when asked.
Result<std::string> random_uuid(bool hyphens);

}  // namespace brindlex
