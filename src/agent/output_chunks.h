// How the output of a shell or Superbuild run reaches the interface: in chunks as it is read,
// cut only at UTF-8 boundaries, and no more than 131,072 bytes of it in all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/utf8.h"

namespace brindlex {

inline constexpr std::size_t kOutputBudget = 131072;
inline constexpr std::string_view kOutputCappedNotice = "\n[Output capped at 128 KB]";

class OutputChunker {
  public:
    // One piece as read; answers the chunk to emit now (empty: nothing to emit yet).
    std::string take(std::string_view piece);
    // At the end of the output: the held bytes, decoded with replacement (may be empty).
    std::string finish();
    bool capped() const { return capped_; }

  private:
    std::size_t budget_ = kOutputBudget;
    bool capped_ = false;
    std::string pending_;
};

}  // namespace brindlex
