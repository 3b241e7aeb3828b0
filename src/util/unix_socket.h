// The socket pieces both ends of a run's bridge share: addresses, connecting, time-outs and
// reading one line with a cap (writing: util/fd_io.h).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "util/fd.h"

namespace brindlex {

// A connected Unix-domain stream socket (close-on-exec); the system's error text on failure.
Result<UniqueFd> connect_unix_socket(const std::string& path);

// A listening socket bound to the path.
Result<UniqueFd> listen_unix_socket(const std::string& path);

void set_receive_timeout(int fd, std::chrono::seconds timeout);
void set_send_timeout(int fd, std::chrono::seconds timeout);

// Up to the first line feed (not included in the text), the end of the stream or `max_bytes`,
// whichever comes first; interrupted reads are retried. A read failure (a time-out included)
// is an error.
Result<std::string> read_capped_line(int fd, std::size_t max_bytes);

}  // namespace brindlex
