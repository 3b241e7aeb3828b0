// Unpacking a downloaded application archive (gzip-compressed tar) into a folder of ours.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace brindlex {

// Writes the archive's entries below `into` (an existing, empty folder). Refuses the whole
// archive for an absolute path, a ".." component, a link that leads outside `into`, or an
// entry that is not a file, folder or link; what was written stays for the caller to remove.
Result<void> unpack_archive(std::string_view archive, const std::string& into);

}  // namespace brindlex
