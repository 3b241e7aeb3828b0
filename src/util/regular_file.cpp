// Opening regular files without following links or blocking, and bounded reads.
#include "util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/os_error.h"

namespace brindlex {

Result<UniqueFd> keep_if_regular(UniqueFd fd) {
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return fail("Expected a regular storage file");
    return fd;
}

Result<std::optional<UniqueFd>> open_regular_file_nofollow_if_present(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::optional<UniqueFd>();
        return os_error(errno);
    }
    return std::optional<UniqueFd>(TRY(keep_if_regular(std::move(fd))));
}

Result<UniqueFd> open_regular_file_nofollow(const std::string& path) {
    auto opened = TRY(open_regular_file_nofollow_if_present(path));
    if (!opened) return os_error(ENOENT);
    return std::move(*opened);
}

Result<std::string> read_at_most(int fd, std::size_t limit) {
    // Pieces grow from 64 KiB to 1 MiB: a small file costs a small buffer.
    constexpr std::size_t kFirst = std::size_t{1} << 16, kLargest = std::size_t{1} << 20;
    std::string bytes;
    std::size_t piece = kFirst;
    while (bytes.size() < limit) {
        std::size_t have = bytes.size();
        std::size_t want = std::min(piece, limit - have);
        piece = std::min(piece * 2, kLargest);
        bytes.resize(have + want);
        ssize_t n = ::read(fd, bytes.data() + have, want);
        if (n < 0) {
            bytes.resize(have);
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        bytes.resize(have + static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    return bytes;
}

}  // namespace brindlex
