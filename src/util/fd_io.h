// Whole runs of bytes on a descriptor: reading up to a limit, writing every byte. Interrupted
// calls are retried.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace brindlex {

// Up to `limit` bytes from the descriptor's current position. A caller with a size limit asks
// for one byte more than it allows, and a longer answer tells it the source was larger.
Result<std::string> read_at_most(int fd, std::size_t limit);

// Writes every byte. A socket is written with MSG_NOSIGNAL, so a peer that has gone is an error
// and never SIGPIPE; files and pipes (standard output) take write().
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace brindlex
