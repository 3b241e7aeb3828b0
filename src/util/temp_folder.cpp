// Private temporary folders made with mkdtemp and removed with everything in them.
#include "util/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "util/os_error.h"

namespace brindlex {

Result<TempFolder> TempFolder::create() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    // One trailing slash goes, so "/tmp/" gives "/tmp/.tmpXXXXXX"; a lone "/" is kept.
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string pattern = base + "/.tmpXXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return os_error(errno);
    return TempFolder(buffer.data());
}

// Emptying the source's path leaves one owner; otherwise the moved-from object's destructor would
// remove the folder still in use.
TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}

TempFolder::~TempFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace brindlex
