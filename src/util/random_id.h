// Random identifiers from the system's random source: UUID version 4 texts for tokens and for
// the names of folders that must never be guessed or reused.
#pragma once

#include <string>

#include "lib/result.h"

namespace brindlex {

// A new random UUID version 4 in lower-case hex, with its four hyphens or without.
Result<std::string> random_uuid(bool hyphens);

}  // namespace brindlex
