// Opening regular files without following links or blocking.
#include "util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"

namespace brindlex {

// Takes the descriptor over, so it closes here on failure. Checking the open descriptor rather
// than the path means a file swapped in afterwards cannot change the answer.
Result<UniqueFd> keep_if_regular(UniqueFd fd) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return fail("Expected a regular storage file");
    return fd;
}

Result<std::optional<UniqueFd>> open_regular_file_nofollow_if_present(const std::string& path) {
    // O_NONBLOCK matters because the type is checked only after opening: a FIFO without a writer
    // would otherwise hold the call here.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::optional<UniqueFd>();
        return os_error(errno);
    }
    return std::optional<UniqueFd>(TRY(keep_if_regular(std::move(fd))));
}

Result<UniqueFd> open_regular_file_nofollow(const std::string& path) {
    auto opened = TRY(open_regular_file_nofollow_if_present(path));
    if (!opened) return os_error(ENOENT);
    return std::move(*opened);
}

}  // namespace brindlex
