// The two capture modes of the timed runner.
#include "util/process/output_capture.h"

#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"
#include "util/utf8.h"

namespace brindlex {

// Takes one read from a stream per call and keeps all of it or its tail, closing the descriptor at
// the end, on failure or past the cap; result() then gives the text or the failure.
void StreamCapture::read_some() {
    if (!fd_) return;
    char piece[kReadSize];
    std::size_t want = kReadSize;
    // Keeping one byte past the cap is what tells "exactly 2 MiB" from "too much".
    if (mode_ == Capture::Whole) want = std::min(want, kWholeOutputCap + 1 - (held_.size() + counted_));
    ssize_t n = ::read(fd_.get(), piece, want);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        failure_ = os_error_text(errno);
        return stop();
    }
    if (n == 0) return stop();
    auto size = static_cast<std::size_t>(n);
    if (discard_) {
        // Discarded bytes still count towards the whole-mode cap.
        if (mode_ == Capture::Whole) counted_ += size;
    } else if (mode_ == Capture::Whole) {
        held_.append(piece, size);
    } else {
        // With 12000 bytes held and 5000 arriving, 17000 exceeds 16384, so the oldest 3808 go and
        // 13192 remain.
        if (held_.size() + size > kTailBuffer) {
            held_.erase(0, held_.size() - std::min(held_.size(), kTailKept));
            dropped_ = true;
        }
        held_.append(piece, size);
    }
    if (mode_ == Capture::Whole && held_.size() + counted_ > kWholeOutputCap) {
        failure_ = std::string(kTooMuchOutput);
        stop();
    }
}

Result<std::string> StreamCapture::result() const {
    if (!failure_.empty()) return fail(failure_);
    // Between 8193 and 16384 bytes may be held with nothing dropped yet; that is still cut to the
    // last 8192.
    if (mode_ == Capture::Whole || (!dropped_ && held_.size() <= kTailKept)) return utf8_lossy(held_);
    std::string out(kTailMarker);
    out += utf8_lossy(std::string_view(held_).substr(held_.size() - kTailKept));
    return out;
}

}  // namespace brindlex
