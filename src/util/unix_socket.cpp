// Unix-domain sockets for the bridge and its clients.
#include "util/unix_socket.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/os_error.h"

namespace brindlex {
namespace {

// Opens close-on-exec Unix stream sockets for either end, sets their time-outs and reads one
// capped line from a descriptor. Both openers build the address first, so a path that is too long
// fails before any socket is created. Failures of these system calls come back as errors made from
// errno.
Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, because the copy below also writes the terminating NUL: with
    // Linux's 108-byte sun_path, 107 bytes is the longest path.
    if (path.size() >= sizeof address.sun_path) return os_error(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

void set_timeout(int fd, int option, std::chrono::seconds timeout) {
    // Zero seconds means no time-out to the kernel: the call then waits without limit.
    timeval value{static_cast<time_t>(timeout.count()), 0};
    (void)::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

}  // namespace

Result<UniqueFd> connect_unix_socket(const std::string& path) {
    auto address = TRY(socket_address(path));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return os_error(errno);
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return os_error(errno);
    return fd;
}

Result<UniqueFd> listen_unix_socket(const std::string& path) {
    auto address = TRY(socket_address(path));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return os_error(errno);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return os_error(errno);
    if (::listen(fd.get(), SOMAXCONN) != 0) return os_error(errno);
    return fd;
}

void set_receive_timeout(int fd, std::chrono::seconds timeout) { set_timeout(fd, SO_RCVTIMEO, timeout); }
void set_send_timeout(int fd, std::chrono::seconds timeout) { set_timeout(fd, SO_SNDTIMEO, timeout); }

Result<std::string> read_capped_line(int fd, std::size_t max_bytes) {
    std::string line;
    std::size_t chunk = std::min<std::size_t>(max_bytes, 65536);
    // A cap of 0 returns an empty line without reading. Bytes that arrive after the line feed in
    // the same read are dropped, so a caller cannot go on to a second line on this descriptor.
    while (line.size() < max_bytes) {
        std::size_t old = line.size();
        std::size_t want = std::min(chunk, max_bytes - old);
        line.resize(old + want);
        ssize_t n = ::read(fd, line.data() + old, want);
        if (n < 0) {
            // Takes back the space added for this read, so a retry starts again at the same
            // offset.
            line.resize(old);
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        line.resize(old + static_cast<std::size_t>(n));
        if (n == 0) break;
        // Earlier chunks held no line feed, so the search starts at the new bytes.
        if (auto newline = line.find('\n', old); newline != std::string::npos) {
            line.resize(newline);
            break;
        }
        // Chunks double from at most 64 KiB up to 4 MiB.
        chunk = std::min<std::size_t>(chunk * 2, 1 << 22);
    }
    return line;
}

}  // namespace brindlex
