// Multi-folder workspaces, native side: what kind of project a folder holds (marker files and a
// scan for hardware designs), the candidate folders under a workspace root, and one checked
// folder's description.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace brindlex {

struct WorkspaceFolder {
    std::string path;                  // relative to the canonical root, "/"-separated; "" for the root
    std::optional<std::string> kind;   // display label of the first marker found, or of the hardware scan
    bool repo = false;                 // the folder holds an entry named ".git" of any type
    std::vector<std::string> markers;  // marker file names in table order, then the hardware pattern
};

// Describes `folder` (a resolved path) against the resolved `root`; nothing when the folder is
// not under the root or its relative path is not text.
std::optional<WorkspaceFolder> detect_project_kind(const std::string& folder, const std::string& root);

// The candidate folders under a root, sorted: folders with a repository or a kind first.
Result<std::vector<WorkspaceFolder>> workspace_folders(const std::string& root);

// One folder, relative or absolute under the root, checked (and made with `create`), then described.
Result<WorkspaceFolder> workspace_folder(const std::string& root, const std::string& path, bool create);

}  // namespace brindlex
