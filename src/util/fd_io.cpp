// Reading up to a limit and writing every byte, with interrupted calls retried.
#include "util/fd_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/os_error.h"

namespace brindlex {

// Moves whole runs of bytes through a descriptor by looping over partial reads and writes,
// retrying on EINTR and turning other failures into an error text.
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
            // Drops the room added for this piece, so a retry continues after the bytes really
            // read.
            bytes.resize(have);
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        bytes.resize(have + static_cast<std::size_t>(n));
        // Zero bytes means end of input; a short read alone does not stop the loop.
        if (n == 0) break;
    }
    return bytes;
}

Result<void> write_all(int fd, std::string_view bytes) {
    bool socket = true;
    while (!bytes.empty()) {
        ssize_t n = -1;
        if (socket) {
            n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            // The first send() finds out whether this is a socket. On ENOTSOCK the same bytes go
            // to write() at once, and later rounds skip send().
            if (n < 0 && errno == ENOTSOCK) socket = false;
        }
        if (!socket) n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace brindlex
