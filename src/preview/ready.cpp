// The raw HTTP probe behind preview_ready: one non-blocking connect, one request, the status line.
#include "preview/ready.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "util/fd.h"
#include "util/fd_io.h"
#include "util/unix_socket.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

constexpr int kWaitMillis = 2000;
constexpr std::size_t kStatusLineMax = 512;

// The connect is non-blocking so that poll can limit the wait; the old flags come back at the end,
// since the write and read that follow need a blocking socket for their timeouts.
bool connect_within(int fd, const sockaddr_in& address) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return false;
        pollfd wait{fd, POLLOUT, 0};
        int n;
        do {
            n = ::poll(&wait, 1, kWaitMillis);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        // POLLOUT is also reported for a connect that failed, such as a refused one; SO_ERROR
        // tells the two apart.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
    }
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// "HTTP/x NNN ...": the second word a decimal status from 200 to 399.
bool ready_status_line(std::string_view line) {
    if (!is_valid_utf8(line) || line.size() <= 4 || !line.starts_with("HTTP/")) return false;
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    std::size_t i = 0;
    while (i < line.size() && !is_space(line[i])) ++i;
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    // In `HTTP/1.1 200 OK` the word starts at 9 and ends before 12, giving `200`.
    std::string_view word = line.substr(start, i - start);
    // Five digits at most keep `value` at 99999 or below, so it cannot overflow.
    if (word.empty() || word.size() > 5) return false;
    unsigned value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // A redirect such as 302 counts as ready; 404 and 500 do not.
    return value <= 65535 && value >= 200 && value <= 399;
}

}  // namespace

bool preview_ready(int port) {
    // Checked as an int before the cast to 16 bits, which would turn 65537 into 1.
    if (port < 1024 || port > 65535) return false;
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (!connect_within(fd.get(), address)) return false;
    set_receive_timeout(fd.get(), std::chrono::seconds(2));
    set_send_timeout(fd.get(), std::chrono::seconds(2));
    // The empty line ends the headers; without it the server would keep waiting for more.
    std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    if (!write_all(fd.get(), request).ok()) return false;
    // Only the status line decides; headers and body play no part.
    auto line = read_capped_line(fd.get(), kStatusLineMax);
    return line.ok() && ready_status_line(*line);
}

}  // namespace brindlex
