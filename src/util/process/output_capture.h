// The capture of one output stream of a timed-runner child: the whole stream up to a cap, or
// its tail behind a marker. Fed one read at a time by the runner's wait loop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "util/fd.h"

namespace brindlex {

inline constexpr std::size_t kWholeOutputCap = 2097152;  // 2 MiB per stream
inline constexpr std::size_t kTailKept = 8192;
inline constexpr std::size_t kTailBuffer = 16384;
inline constexpr std::size_t kReadSize = 8192;
inline constexpr std::string_view kTailMarker = "[\xE2\x80\xA6 earlier output omitted \xE2\x80\xA6]\n";
inline constexpr std::string_view kTooMuchOutput = "Too much output from the CLI";

enum class Capture { Whole, Tail };

class StreamCapture {
  public:
    StreamCapture(UniqueFd fd, Capture mode) : fd_(std::move(fd)), mode_(mode) {}

    int fd() const { return fd_.get(); }
    // Still reading: the stream has not ended, failed or reached the whole-mode cap.
    bool open() const { return fd_.valid(); }
    // One read of at most kReadSize bytes; call when the descriptor is readable. The
    // descriptor is closed once the capture stops, so a writer past the cap meets a broken pipe.
    void read_some();
    // Counts but keeps nothing from here on (for a stream nobody will look at any more).
    void discard() { discard_ = true; }
    // The captured text decoded as UTF-8 with replacement, or the capture's failure.
    Result<std::string> result() const;

  private:
    void stop() { fd_.reset(); }

    UniqueFd fd_;
    Capture mode_;
    std::string held_;
    std::size_t counted_ = 0;  // bytes taken in discard mode
    bool dropped_ = false;     // tail mode: earlier output was let go
    bool discard_ = false;
    std::string failure_;
};

}  // namespace brindlex
