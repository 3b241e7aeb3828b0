// Hand-written: GLib's g_utf8_get_char_validated calls an overlong or surrogate prefix "incomplete", and such bytes must not be held back.
#include "agent/output_chunks.h"

#include <cstdint>

#include "util/utf8.h"

namespace brindlex {
namespace {

// Sequence length of a lead byte and the range its second byte must lie in; 0 for a byte that
// cannot begin a sequence of two or more.
struct Lead {
    std::size_t length;
    std::uint8_t low, high;
};

Lead lead_of(std::uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

bool begins_cut_sequence(std::string_view tail) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(tail[i]); };
    Lead lead = lead_of(byte(0));
    if (lead.length <= tail.size()) return false;
    for (std::size_t i = 1; i < tail.size(); ++i) {
        bool ok = i == 1 ? (byte(i) >= lead.low && byte(i) <= lead.high) : (byte(i) >= 0x80 && byte(i) <= 0xBF);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::size_t incomplete_utf8_tail(std::string_view bytes) {
    for (std::size_t k = 1; k <= 3 && k <= bytes.size(); ++k)
        if (begins_cut_sequence(bytes.substr(bytes.size() - k))) return k;
    return 0;
}

std::string OutputChunker::take(std::string_view piece) {
    if (budget_ == 0) {
        if (!piece.empty()) capped_ = true;
        return {};
    }
    std::size_t kept = std::min(budget_, piece.size());
    pending_.append(piece.substr(0, kept));
    if (piece.size() > budget_) capped_ = true;
    budget_ -= kept;
    if (pending_.empty()) return {};
    std::size_t held = incomplete_utf8_tail(pending_);
    std::string_view ready(pending_.data(), pending_.size() - held);
    if (ready.empty()) return {};
    std::string chunk = utf8_lossy(ready);
    pending_.erase(0, pending_.size() - held);
    return chunk;
}

std::string OutputChunker::finish() {
    std::string chunk = utf8_lossy(pending_);
    pending_.clear();
    return chunk;
}

}  // namespace brindlex
