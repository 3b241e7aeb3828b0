// The workspace-folder rule: a folder of a multi-folder project must be a real folder strictly
// inside the project root, reached without links, ".", ".." or git metadata.
#pragma once

#include <string>
#include <string_view>

#include "fs/git_name.h"
#include "lib/result.h"

namespace brindlex {

// Checks a workspace folder and answers its canonical path. With `create` the last folder is
// made first (its parent must exist; an existing one fails with the text for EEXIST).
// Failures: "Choose a folder inside this workspace", "Choose a folder, not a symbolic link" or
// the system's error text.
Result<std::string> resolve_workspace_folder(const std::string& root, const std::string& folder, bool create = false);

}  // namespace brindlex
