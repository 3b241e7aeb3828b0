// Creating, renaming and trashing project entries, and making folders anywhere. The entry's
// parent is checked, then opened beneath the project root; the action happens relative to that
// descriptor on the entry's own name, so a link is acted on as the link.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "fs/path_checks.h"
#include "fs/project_files.h"
#include "platform/trash.h"
#include "store/storage.h"
#include "util/os_error.h"
#include "util/process/runner.h"

namespace brindlex {
namespace {

constexpr const char* kTaken = "Something with that name is already there";

Result<UniqueFd> open_parent(const ProjectEntry& entry) {
    return open_checked(entry.parent, O_PATH | O_DIRECTORY, kEntryOutside);
}

// Anything that answers a status query without following it counts, a dangling link too.
bool exists_at(int folder_fd, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

Result<void> write_new_entry(const std::string& root, const std::string& path, bool is_dir) {
    ProjectEntry entry = TRY(resolve_project_entry(root, path));
    UniqueFd folder = TRY(open_parent(entry));
    if (exists_at(folder.get(), entry.name)) return fail(kTaken);
    if (is_dir) {
        if (::mkdirat(folder.get(), entry.name.c_str(), 0777) != 0) return os_error(errno);
        return {};
    }
    UniqueFd fd(::openat(folder.get(), entry.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return os_error(errno);
    return {};
}

Result<void> rename_entry(const std::string& root, const std::string& from, const std::string& to) {
    ProjectEntry source = TRY(resolve_project_entry(root, from));
    ProjectEntry target = TRY(resolve_project_entry(root, to));
    if (path_components(source.parent.path()) != path_components(target.parent.path()))
        return fail("Choose a name in the same folder");
    UniqueFd folder = TRY(open_parent(source));
    if (exists_at(folder.get(), target.name)) return fail(kTaken);
    // Never over something that appeared since the test above.
    if (::renameat2(folder.get(), source.name.c_str(), folder.get(), target.name.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EEXIST) return fail(kTaken);
    if (errno != EINVAL && errno != ENOSYS) return os_error(errno);
    if (::renameat(folder.get(), source.name.c_str(), folder.get(), target.name.c_str()) != 0) return os_error(errno);
    return {};
}

Result<void> trash_entry(const std::string& root, const std::string& path) {
    ProjectEntry entry = TRY(resolve_project_entry(root, path));
    // The Trash takes a path: make sure the checked folder is still the one that path names.
    UniqueFd folder = TRY(open_parent(entry));
    struct stat opened {
    }, named{};
    if (::fstat(folder.get(), &opened) != 0) return os_error(errno);
    if (::lstat(entry.parent.path().c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev)
        return fail(kEntryOutside);
    return platform::move_to_trash(entry.path());
}

Result<void> make_folders(const std::string& path) {
    if (holds_nul(path)) return os_error(EINVAL);
    std::string expanded = expand_home(path);
    if (expanded.empty()) return os_error(ENOENT);
    return store::create_folders(expanded, 0777);
}

}  // namespace brindlex
