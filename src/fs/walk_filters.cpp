// The deployment and index walk filters.
#include "fs/walk_filters.h"

#include <algorithm>

#include "fs/git_name.h"
#include "fs/path_parts.h"
#include "util/utf8.h"

namespace brindlex {

// Both filters pass the walk's start at depth 0 whatever its name, so a project folder called
// "build" is still walked. Refusing a folder also drops everything below it.
bool deploy_walk_filter(const WalkEntry& entry) {
    if (entry.depth == 0) return true;
    if (entry.type != EntryType::Folder) return false;
    if (!is_valid_utf8(entry.name) || entry.name.starts_with('.') || is_skipped_folder_name(entry.name)) return false;
    return true;
}

bool index_walk_filter(const WalkEntry& entry, const std::vector<std::string>& walk_roots) {
    if (entry.depth == 0) return true;
    if (!is_valid_utf8(entry.name)) return false;
    if (is_git_name(entry.name) || entry.name == ".DS_Store") return false;
    // Skip-listed names bar folders only: a plain file named "build" stays in.
    if (entry.type != EntryType::Folder) return true;
    if (is_skipped_folder_name(entry.name)) return false;
    // Compares exact strings, so a root spelled with a trailing slash would not match.
    return std::find(walk_roots.begin(), walk_roots.end(), entry.path) == walk_roots.end();
}

}  // namespace brindlex
