// This executable's path from the kernel's link for the running process.
#include "platform/own_executable.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/os_error.h"
#include "util/utf8.h"

namespace brindlex::platform {

Result<std::string> own_executable_path() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return os_error(errno);
        // readlink neither ends the text with a NUL nor reports that it cut it, so a full buffer
        // may hold a truncated path. 4095 bytes are accepted; 4096 lead to another try with 8192.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            if (!is_valid_utf8(path)) return fail("Invalid app path");
            return path;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace brindlex::platform
