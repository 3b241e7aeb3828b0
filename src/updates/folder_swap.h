// Putting a new application folder in the place of the installed one: the old folder moves
// aside first and comes back if the new one cannot take its place, so the installed path
// holds either the whole old or the whole new application.
#pragma once

#include <functional>
#include <string>

#include "lib/result.h"

namespace brindlex {

// rename(2) with errno as the result (0 on success); replaceable so tests can make a step fail.
using RenameStep = std::function<int(const std::string& from, const std::string& to)>;
int rename_step(const std::string& from, const std::string& to);

// Moves `installed` to `backup` (a path in a folder of ours on the same file system), then
// `incoming` to `installed`, and refreshes its modification time. On failure the old folder is
// moved back; when even that fails the failure text names where it was left.
Result<void> swap_in_folder(const std::string& installed, const std::string& incoming, const std::string& backup,
                            const RenameStep& rename = rename_step);

}  // namespace brindlex
