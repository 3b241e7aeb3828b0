// The checks every project-file command applies before it touches a path: the read check, the
// save check and the resolution of entries to create, rename or trash. Each is a plain function
// doing blocking file-system calls on the caller's thread; each fails with one text.
#pragma once

#include <string>

#include "fs/git_name.h"
#include "fs/path_parts.h"
#include "lib/result.h"
#include "util/fd.h"

namespace brindlex {

inline constexpr const char* kReadOutside = "This file is outside the open project";
inline constexpr const char* kReadGit = "Git metadata cannot be opened here";
inline constexpr const char* kSaveOutside = "This file is outside the project";
inline constexpr const char* kSaveElsewhere = "Open the original file in its project to edit it";
inline constexpr const char* kEntryOutside = "Choose a file or folder inside this project";

// A path that passed a check: the canonical root and the canonical remainder below it ("" for
// the root itself), so that the open that follows can go through the root's descriptor.
struct CheckedPath {
    std::string root;
    std::string relative;
    std::string path() const { return relative.empty() ? root : root + "/" + relative; }
};

// The read check: the canonical path must lie under the canonical root with no `.git` (any
// case) component below it.
Result<CheckedPath> check_project_path(const std::string& root, const std::string& path);
inline Result<std::string> check_project_file(const std::string& root, const std::string& path) {
    auto checked = TRY(check_project_path(root, path));
    return checked.path();
}

// The save check: like the read check with the save's texts, and the requested path must not
// itself be a symbolic link.
Result<CheckedPath> check_save_path(const std::string& root, const std::string& path);

// Opens a checked path through its root's descriptor (no link may appear on the way: `outside`
// when one does).
Result<UniqueFd> open_checked(const CheckedPath& checked, int flags, const char* outside);

// Opens a checked path for reading only once its status shows a regular file (`not_regular`
// otherwise): a FIFO or device found there is never opened for reading.
Result<UniqueFd> open_checked_regular(const CheckedPath& checked, const char* outside, const char* not_regular);
// The same below an open folder, for one plain name.
Result<UniqueFd> open_regular_beneath(int folder_fd, std::string_view relative, const char* outside,
                                      const char* not_regular);

// An entry to create, rename or trash: its canonical parent (checked for reading) and its own
// last name, which is never resolved (a link is acted on as the link).
struct ProjectEntry {
    CheckedPath parent;
    std::string name;
    std::string path() const { return parent.path() + "/" + name; }
};
Result<ProjectEntry> resolve_project_entry(const std::string& root, const std::string& path);
inline Result<std::string> resolve_project_path(const std::string& root, const std::string& path) {
    auto entry = TRY(resolve_project_entry(root, path));
    return entry.path();
}

}  // namespace brindlex
