// The stderr tail thread and the window of the last 8 KiB it keeps.
#include "transport/stderr_tail.h"

#include <unistd.h>

#include <cerrno>

#include "transport/detached_thread.h"
#include "util/utf8.h"

namespace brindlex {

std::string collect_stderr_tail(UniqueFd stderr_pipe) {
    std::string kept;
    char piece[4096];
    for (;;) {
        ssize_t n = ::read(stderr_pipe.get(), piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        kept.append(piece, static_cast<std::size_t>(n));
        // Bytes leave from the front: with 8192 kept, a read of 100 drops the oldest 100. The
        // window briefly reaches at most 8192 + 4096 bytes.
        if (kept.size() > kStderrTailBytes) kept.erase(0, kept.size() - kStderrTailBytes);
    }
    stderr_pipe.reset();
    // Decoding waits until the end, so a character split between two reads is whole again. One cut
    // by the window's front edge gets replaced.
    return utf8_lossy(kept);
}

Result<StderrTail> spawn_stderr_tail(UniqueFd stderr_pipe) {
    auto [sender, receiver] = make_one_shot<std::string>();
    TRY_VOID(spawn_detached([fd = std::move(stderr_pipe), sender = std::move(sender)]() mutable {
        sender.send(collect_stderr_tail(std::move(fd)));
    }));
    return std::move(receiver);
}

}  // namespace brindlex
