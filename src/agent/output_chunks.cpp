// Output chunks cut at UTF-8 boundaries under one byte budget; the boundary rule is in util/utf8.
#include "agent/output_chunks.h"

#include <algorithm>

#include "util/utf8.h"

namespace brindlex {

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
