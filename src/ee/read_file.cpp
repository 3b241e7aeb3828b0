// Bounded whole-file reads. The size is checked on the open file, and the read stops one byte
// past the limit, so a file that grows while it is read cannot make us read without end.
#include "ee/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/fd.h"
#include "util/fd_io.h"
#include "util/os_error.h"

namespace brindlex::ee {

Result<std::string> read_file_limited(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return os_error(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kReadLimit)
        return fail("Preview supports files up to 64 MiB.");

    std::string bytes = TRY(read_at_most(fd.get(), static_cast<std::size_t>(kReadLimit) + 1));
    if (bytes.size() > kReadLimit) return fail("File grew during preview.");
    return bytes;
}

std::optional<nlohmann::json> read_json_file_in(const std::string& folder, const std::string& name) {
    std::string path = folder.empty() ? name : folder.back() == '/' ? folder + name : folder + "/" + name;
    auto bytes = read_file_limited(path);
    if (!bytes) return std::nullopt;
    auto value = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace brindlex::ee
