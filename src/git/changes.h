// Staging, unstaging and discarding a list of files. Each reads the repository state again and
// acts only on files still in the state the interface showed; discarded files go to the Trash.
#pragma once

#include <string>
#include <vector>

#include "lib/result.h"

namespace brindlex::git {

inline constexpr const char* kOpenRoot = "Open the repository root first";
inline constexpr const char* kChangesMoved = "Changes moved. Refresh and try again.";
inline constexpr const char* kFileListChanged = "The file list changed. Refresh and check the changes again.";

// stage: `add -A` of every listed file with working-tree changes (all of them when `paths` is
// empty); unstage: `reset -q` of every listed staged file (both sides of a staged rename).
Result<void> update_index_paths(const std::string& root, const std::vector<std::string>& paths, bool stage);

// Tracked changes are restored from HEAD; new, copied and untracked files leave the index and
// move to the Trash; a staged rename does both.
Result<void> discard_changes(const std::string& root, const std::vector<std::string>& tracked,
                             const std::vector<std::string>& untracked);

}  // namespace brindlex::git
