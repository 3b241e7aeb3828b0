// The workspace-folder rule, checked component by component without following links.
#include "fs/workspace_rule.h"

#include <sys/stat.h>

#include <cerrno>

#include "fs/path_parts.h"
#include "util/os_error.h"
#include "util/path_status.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

constexpr const char* kInside = "Choose a folder inside this workspace";
constexpr const char* kNoLink = "Choose a folder, not a symbolic link";

bool holds_line_break(std::string_view name) {
    std::string text = utf8_lossy(name);
    return text.find('\n') != std::string::npos || text.find('\r') != std::string::npos;
}

}  // namespace

Result<std::string> resolve_workspace_folder(const std::string& root, const std::string& folder, bool create) {
    // The system call would see only the part before a NUL byte (".git\0/hooks" is ".git").
    if (holds_nul(root) || holds_nul(folder)) return fail(kInside);
    std::string relative = folder;
    if (is_absolute(relative)) {
        auto rest = remainder_below(relative, root);
        if (!rest) return fail(kInside);
        relative = *rest;
    }
    std::string canonical_root = TRY(canonical_path(root));
    if (!is_folder(canonical_root) || relative.empty()) return fail(kInside);

    // Components are walked as written: "." and ".." are refused, not resolved.
    std::string built = canonical_root;
    for (auto name : path_components(relative)) {
        if (name == "." || name == ".." || is_git_name(name) || holds_line_break(name)) return fail(kInside);
        if (built.back() != '/') built += '/';
        built.append(name);
        struct stat st {};
        if (::lstat(built.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fail(kNoLink);
    }
    if (built == canonical_root) return fail(kInside);
    if (create && ::mkdir(built.c_str(), 0777) != 0) return os_error(errno);

    std::string resolved = TRY(canonical_path(built));
    if (!is_folder(resolved) || !lies_under(resolved, canonical_root) || resolved == canonical_root)
        return fail(kInside);
    // The folder's description needs its relative path as text.
    auto rest = remainder_below(resolved, canonical_root);
    if (!rest || !is_valid_utf8(*rest)) return fail(kInside);
    return resolved;
}

}  // namespace brindlex
