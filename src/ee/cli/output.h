// Writing the command-line modes' texts: whole, unbuffered, each ending in one line break.
#pragma once

#include <unistd.h>

#include <string_view>

#include "lib/result.h"

namespace brindlex::ee {

// Where a mode writes; tests hand in their own descriptors.
struct CliStreams {
    int out = STDOUT_FILENO;
    int err = STDERR_FILENO;
};

// The text followed by one line break, unless it already ends with one.
Result<void> write_line(int fd, std::string_view text);

}  // namespace brindlex::ee
