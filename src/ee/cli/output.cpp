// Unbuffered writes, so a mode's texts are out before the process exits and a failed write is
// seen where it happens.
#include "ee/cli/output.h"

#include <cerrno>
#include <string>

#include "util/fd_io.h"
#include "util/os_error.h"

namespace brindlex::ee {

Result<void> write_line(int fd, std::string_view text) {
    if (!text.empty() && text.back() == '\n') return write_all(fd, text);
    std::string line(text);
    line += '\n';
    return write_all(fd, line);
}

}  // namespace brindlex::ee
