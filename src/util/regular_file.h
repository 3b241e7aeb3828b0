// The one opener for files that must be regular: read-only, not following a final link, never
// blocking on a FIFO or device. The store, the screenshots and the project files use it.
#pragma once

#include <optional>
#include <string>

#include "lib/result.h"
#include "util/fd.h"

namespace brindlex {

// "Expected a regular storage file" for a folder, FIFO, device or socket (closed again); other
// failures are the system's error text (a final link gives the text for ELOOP).
Result<UniqueFd> open_regular_file_nofollow(const std::string& path);

// The same, but a missing file is nothing rather than a failure.
Result<std::optional<UniqueFd>> open_regular_file_nofollow_if_present(const std::string& path);

// The status check alone, for a descriptor opened some other way (beneath a project root).
Result<UniqueFd> keep_if_regular(UniqueFd fd);

}  // namespace brindlex
