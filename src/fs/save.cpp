// The checked atomic save: the new text replaces the file only while the disk still holds what
// the editor last read. Everything after the check happens relative to the parent folder's
// descriptor, so a folder swapped for a link meanwhile cannot send the save elsewhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "fs/path_checks.h"
#include "fs/project_files.h"
#include "platform/open_beneath.h"
#include "util/fd_io.h"
#include "util/os_error.h"
#include "util/regular_file.h"

namespace brindlex {
namespace {

constexpr const char* kNotSaveable = "Only writable files with a single link can be saved here";
constexpr const char* kNotUtf8 = "Only UTF-8 files up to 1.5 MB can be saved here";

std::atomic<std::uint64_t> g_save_counter{0};

std::string temporary_name(std::uint64_t n) {
    return ".brindlex-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
}

// The file at `name` in the folder is still the one first seen and holds exactly `expected`.
Result<void> check_file_unchanged(int folder_fd, const std::string& name, const struct stat& first,
                                  const std::string& expected) {
    UniqueFd fd = TRY(open_regular_beneath(folder_fd, name, kSaveOutside, kFileChanged));
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) return os_error(errno);
    if (!S_ISREG(now.st_mode) || now.st_ino != first.st_ino || now.st_dev != first.st_dev ||
        static_cast<std::uint64_t>(now.st_size) != expected.size())
        return fail(kFileChanged);
    std::size_t limit = std::min<std::size_t>(expected.size() + 1, kTextReadLimit + 1);
    std::string bytes = TRY(read_at_most(fd.get(), limit));
    if (bytes.size() != expected.size() || bytes != expected) return fail(kFileChanged);
    return {};
}

// The platform's full flush: fsync here, repeated while a signal interrupts it.
Result<void> flush_to_disk(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return os_error(errno);
    }
    return {};
}

// Steps after the temporary file exists; on failure the caller removes it.
Result<void> fill_and_replace(int folder_fd, int fd, const std::string& temporary, const std::string& name,
                              const struct stat& first, const std::string& expected, const std::string& text) {
    TRY_VOID(write_all(fd, text));
    if (::fchmod(fd, first.st_mode & 0777) != 0) return os_error(errno);
    TRY_VOID(flush_to_disk(fd));
    TRY_VOID(check_file_unchanged(folder_fd, name, first, expected));
    if (::renameat(folder_fd, temporary.c_str(), folder_fd, name.c_str()) != 0) return os_error(errno);
    return {};
}

}  // namespace

std::string next_save_temporary_name() { return temporary_name(g_save_counter.load()); }

Result<void> save_project_file(const std::string& root, const std::string& path, const std::string& expected,
                               const std::string& text) {
    CheckedPath checked = TRY(check_save_path(root, path));
    if (checked.relative.empty()) return fail(kNotSaveable);  // the root is a folder
    std::size_t slash = checked.relative.rfind('/');
    CheckedPath folder{checked.root, slash == std::string::npos ? "" : checked.relative.substr(0, slash)};
    std::string name = slash == std::string::npos ? checked.relative : checked.relative.substr(slash + 1);
    UniqueFd folder_fd = TRY(open_checked(folder, O_PATH | O_DIRECTORY, kSaveOutside));

    struct stat first {};
    if (::fstatat(folder_fd.get(), name.c_str(), &first, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
    if (S_ISLNK(first.st_mode)) return fail(kSaveOutside);
    // No link left: another program replaced the file while its status was read.
    if (S_ISREG(first.st_mode) && first.st_nlink == 0) return fail(kFileChanged);
    if (!S_ISREG(first.st_mode) || (first.st_mode & 0222) == 0 || first.st_nlink != 1) return fail(kNotSaveable);
    if (expected.find('\0') != std::string::npos) return fail(kNotUtf8);
    if (text.find('\0') != std::string::npos || text.size() > kTextReadLimit) return fail(kNotUtf8);
    TRY_VOID(check_file_unchanged(folder_fd.get(), name, first, expected));

    std::string temporary = temporary_name(g_save_counter.fetch_add(1));
    UniqueFd fd(
        ::openat(folder_fd.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return os_error(errno);
    auto done = fill_and_replace(folder_fd.get(), fd.get(), temporary, name, first, expected, text);
    if (!done.ok()) ::unlinkat(folder_fd.get(), temporary.c_str(), 0);
    return done;
}

}  // namespace brindlex
