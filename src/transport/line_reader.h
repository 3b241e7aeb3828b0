// Reads a pipe one line at a time through an 8 KiB stdio buffer; a line may be of any length.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "util/fd.h"

namespace brindlex {

class LineReader {
  public:
    explicit LineReader(UniqueFd fd);

    // The next line including its line feed (the last line may lack one); nothing at the end of
    // the stream or after a read failure, which count the same.
    std::optional<std::string> next_line();

    void close() { file_.reset(); }

  private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::unique_ptr<char, decltype(&std::free)> line_{nullptr, &std::free};
    std::size_t capacity_ = 0;
};

}  // namespace brindlex
