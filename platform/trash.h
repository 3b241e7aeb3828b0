// Moving a path to the desktop's Trash, where the user can put it back.
#pragma once

#include <string>

#include "lib/result.h"

namespace brindlex::platform {

// A file, a folder or a link (the link itself moves, never its target). A failure reads
// "Error during a `trash` operation: " followed by the system's own text.
Result<void> move_to_trash(const std::string& path);

}  // namespace brindlex::platform
