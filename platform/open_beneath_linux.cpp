// Opening beneath a folder on Linux: one openat2 call with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS (glibc has no wrapper), else openat component by component.
#include "platform/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "util/os_error.h"

namespace brindlex::platform {
namespace {

// Whether the kernel's one-call form works here; decided by the first refusal.
std::atomic<bool> g_openat2_refused{false};

// With these flags open reports a link as ELOOP; EXDEV is openat2's answer under RESOLVE_BENEATH
// to a path that would leave the folder.
bool is_link_error(int error) { return error == ELOOP || error == EXDEV; }

// Examines the descriptor rather than the path, so the answer is about the very object that was
// opened. Only O_PATH needs it: without that flag O_NOFOLLOW already makes the open fail on a
// final link.
Result<UniqueFd> checked(UniqueFd fd, int flags, std::string_view outside) {
    if (flags & O_PATH) {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return os_error(errno);
        if (S_ISLNK(st.st_mode)) return fail(std::string(outside));
    }
    return fd;
}

std::string_view or_dot(std::string_view relative) { return relative.empty() ? std::string_view(".") : relative; }

}  // namespace

// For "a/b/c" it opens "a" and "b" as bare folder handles, each relative to the one before, and
// only "c" with the caller's flags.
Result<UniqueFd> open_beneath_stepwise(int folder_fd, std::string_view relative, int flags, std::string_view outside) {
    flags |= O_NOFOLLOW | O_CLOEXEC;
    UniqueFd current;
    int base = folder_fd;
    std::size_t i = 0;
    while (true) {
        std::size_t slash = relative.find('/', i);
        bool last = slash == std::string_view::npos;
        std::string_view piece = relative.substr(i, last ? std::string_view::npos : slash - i);
        // Refused even where it would stay inside, as in "a/../b", because openat by itself would
        // follow it out of the folder.
        if (piece == "..") return fail(std::string(outside));
        // An empty piece comes from an empty path, a doubled slash or a trailing one; openat fails
        // on an empty name, while "." stays in the same folder.
        const std::string name(piece.empty() ? std::string_view(".") : piece);
        if (last) {
            UniqueFd fd(::openat(base, name.c_str(), flags));
            if (!fd) return is_link_error(errno) ? fail(std::string(outside)) : os_error(errno);
            return checked(std::move(fd), flags, outside);
        }
        // O_PATH needs no read permission on the folder, and together with O_NOFOLLOW it opens a
        // link as itself, which the S_ISLNK test below then catches.
        UniqueFd next(::openat(base, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return os_error(errno);
        struct stat st {};
        if (::fstat(next.get(), &st) != 0) return os_error(errno);
        if (S_ISLNK(st.st_mode)) return fail(std::string(outside));
        if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
        // Replace the old folder only now: the openat above still worked from it through `base`,
        // which merely borrows the number.
        current = std::move(next);
        base = current.get();
        i = slash + 1;
    }
}

Result<UniqueFd> open_beneath(int folder_fd, std::string_view relative, int flags, std::string_view outside) {
    // c_str() would end at the NUL, so "a\0b" would open "a", a different path from the one the
    // caller passed.
    if (relative.find('\0') != std::string_view::npos) return fail(std::string(outside));
    if (!g_openat2_refused.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = static_cast<unsigned long long>(flags | O_NOFOLLOW | O_CLOEXEC);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        std::string path(or_dot(relative));
        int fd;
        // The kernel answers EAGAIN when a rename or mount elsewhere raced with the lookup; asking
        // again is the expected response.
        do {
            fd = static_cast<int>(::syscall(SYS_openat2, folder_fd, path.c_str(), &how, sizeof how));
        } while (fd < 0 && errno == EAGAIN);
        if (fd >= 0) return checked(UniqueFd(fd), flags, outside);
        int error = errno;
        if (is_link_error(error)) return fail(std::string(outside));
        if (error != ENOSYS && error != EPERM) return os_error(error);
        // Relaxed order is enough: a thread that misses the update makes one more refused call and
        // then takes the same walk.
        g_openat2_refused.store(true, std::memory_order_relaxed);
    }
    return open_beneath_stepwise(folder_fd, relative, flags, outside);
}

Result<UniqueFd> open_without_links(const std::string& absolute, int flags, std::string_view outside) {
    if (absolute.empty() || absolute.front() != '/') return os_error(EINVAL);
    UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top) return os_error(errno);
    // What is left must be relative, since RESOLVE_BENEATH rejects absolute paths: "/home/a"
    // becomes "home/a", and "/" becomes "", which opens the root itself.
    std::string_view rest(absolute);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return open_beneath(top.get(), rest, flags, outside);
}

}  // namespace brindlex::platform
