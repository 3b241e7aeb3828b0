// The stderr tail thread: keeps the last 8 KiB of a child's error output and hands it over, as
// one text, once the stream ends.
#pragma once

#include <cstddef>
#include <string>

#include "lib/result.h"
#include "transport/one_shot_channel.h"
#include "util/fd.h"

namespace brindlex {

inline constexpr std::size_t kStderrTailBytes = 8192;

using StderrTail = OneShotReceiver<std::string>;

// Reads the stream to its end; the bytes kept are decoded as UTF-8 with replacement.
std::string collect_stderr_tail(UniqueFd stderr_pipe);

// Starts the thread (not joined), which owns the pipe.
Result<StderrTail> spawn_stderr_tail(UniqueFd stderr_pipe);

}  // namespace brindlex
