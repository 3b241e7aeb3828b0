// The read check, the save check and the resolution of entries, and the open that follows them.
#include "fs/path_checks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/open_beneath.h"
#include "util/os_error.h"
#include "util/path_status.h"

namespace brindlex {
namespace {

// Canonical root and path, the path under the root, and no git component below the root.
Result<CheckedPath> check_under_root(const std::string& root, const std::string& path, const char* outside,
                                     const char* git_text) {
    // The system call would see only the part before a NUL byte: refuse it untouched.
    if (holds_nul(root) || holds_nul(path)) return fail(outside);
    std::string canonical_root = TRY(canonical_path(root));
    std::string canonical = TRY(canonical_path(path));
    auto rest = remainder_below(canonical, canonical_root);
    if (!rest) return fail(outside);
    for (auto name : path_components(*rest))
        if (is_git_name(name)) return fail(git_text);
    return CheckedPath{std::move(canonical_root), std::move(*rest)};
}

}  // namespace

Result<CheckedPath> check_project_path(const std::string& root, const std::string& path) {
    return check_under_root(root, path, kReadOutside, kReadGit);
}

Result<CheckedPath> check_save_path(const std::string& root, const std::string& path) {
    // `.git` in any case: the canonical path keeps the spelling it was given, so on a
    // case-insensitive disk ".GIT/hooks" is the repository's hooks folder.
    auto checked = TRY(check_under_root(root, path, kSaveOutside, kSaveElsewhere));
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fail(kSaveElsewhere);
    return checked;
}

Result<UniqueFd> open_checked(const CheckedPath& checked, int flags, const char* outside) {
    UniqueFd root = TRY(platform::open_without_links(checked.root, O_PATH | O_DIRECTORY, outside));
    return platform::open_beneath(root.get(), checked.relative, flags, outside);
}

Result<UniqueFd> open_regular_beneath(int folder_fd, std::string_view relative, const char* outside,
                                      const char* not_regular) {
    UniqueFd found = TRY(platform::open_beneath(folder_fd, relative, O_PATH, outside));
    struct stat first {};
    if (::fstat(found.get(), &first) != 0) return os_error(errno);
    if (!S_ISREG(first.st_mode)) return fail(not_regular);
    // Reopen the very file the status describes; where /proc is missing, open it again by
    // name and make sure it is still the same file.
    std::string self = "/proc/self/fd/" + std::to_string(found.get());
    UniqueFd fd(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (errno != ENOENT) return os_error(errno);
        fd = TRY(platform::open_beneath(folder_fd, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, outside));
    }
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) return os_error(errno);
    if (!S_ISREG(now.st_mode) || now.st_ino != first.st_ino || now.st_dev != first.st_dev) return fail(not_regular);
    return fd;
}

Result<UniqueFd> open_checked_regular(const CheckedPath& checked, const char* outside, const char* not_regular) {
    UniqueFd root = TRY(platform::open_without_links(checked.root, O_PATH | O_DIRECTORY, outside));
    return open_regular_beneath(root.get(), checked.relative, outside, not_regular);
}

Result<ProjectEntry> resolve_project_entry(const std::string& root, const std::string& path) {
    if (holds_nul(root) || holds_nul(path)) return fail(kEntryOutside);
    // Lexically, without touching the disk: the root in front, then plain names only.
    auto rest = remainder_below(path, root);
    if (!rest || rest->empty()) return fail(kEntryOutside);
    auto names = path_components(*rest);
    for (auto name : names)
        if (name == "." || name == ".." || is_git_name(name)) return fail(kEntryOutside);
    auto all = path_components(path);
    if (all.empty()) return fail(kEntryOutside);
    std::string parent = is_absolute(path) ? "/" : "";
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        if (i > 0) parent += '/';
        parent.append(all[i]);
    }
    if (parent.empty()) return fail(kEntryOutside);
    auto checked = TRY(check_project_path(root, parent));
    if (!is_folder(checked.path())) return fail(kEntryOutside);
    return ProjectEntry{std::move(checked), std::string(all.back())};
}

}  // namespace brindlex
