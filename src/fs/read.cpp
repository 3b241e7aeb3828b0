// Reading project files for the editor and image bytes for previews.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "fs/path_checks.h"
#include "fs/project_files.h"
#include "util/fd_io.h"
#include "util/os_error.h"
#include "util/regular_file.h"
#include "util/utf8.h"

namespace brindlex {

bool is_image_extension(std::string_view path) {
    static constexpr std::string_view kExtensions[] = {"png",  "jpg",  "gif",  "svg",  "bmp",  "ico",  "tif", "apng",
                                                       "jpeg", "jfif", "webp", "avif", "tiff", "heic", "heif"};
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view extension = name.substr(dot + 1);
    if (!is_valid_utf8(extension)) return false;
    std::string lowered = ascii_lower(extension);
    return std::find(std::begin(kExtensions), std::end(kExtensions), lowered) != std::end(kExtensions);
}

Result<FileText> read_project_file(const std::string& path, const std::string& root) {
    // Pictures other than SVG are decided by the name as requested and never opened for reading.
    bool picture = is_image_extension(path) && !ascii_lower(path).ends_with(".svg");
    CheckedPath checked = TRY(check_project_path(root, path));
    constexpr const char* kNotRegular = "Only regular files can be opened";
    // Pictures are only looked at; anything else is opened once it shows a regular file, so a
    // FIFO swapped in after the check never holds a pool thread.
    UniqueFd fd = picture ? TRY(open_checked(checked, O_PATH, kReadOutside))
                          : TRY(open_checked_regular(checked, kReadOutside, kNotRegular));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode)) return fail(kNotRegular);
    FileText out;
    out.size = static_cast<std::uint64_t>(st.st_size);
    if (picture) {
        out.binary = true;
        return out;
    }
    out.truncated = out.size > kTextReadLimit;
    std::string bytes = TRY(read_at_most(fd.get(), std::min<std::uint64_t>(out.size, kTextReadLimit)));
    if (bytes.find('\0') != std::string::npos) {
        out.binary = true;
    } else if (out.size <= kTextReadLimit) {
        if (is_valid_utf8(bytes))
            out.text = std::move(bytes);
        else
            out.binary = true;
    } else {
        out.text = utf8_lossy(bytes);
    }
    return out;
}

Result<std::string> read_image_file(const std::string& root, const std::string& path) {
    CheckedPath checked = TRY(check_project_path(root, path));
    if (!is_image_extension(path) || !is_image_extension(checked.path())) return fail("Unsupported image format");
    UniqueFd fd = TRY(open_checked_regular(checked, kReadOutside, "Expected a regular storage file"));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    constexpr const char* kTooLarge = "Image previews support files up to 24 MiB";
    if (static_cast<std::uint64_t>(st.st_size) > kImageLimit) return fail(kTooLarge);
    std::string bytes = TRY(read_at_most(fd.get(), static_cast<std::size_t>(st.st_size) + 1));
    // The file may have grown since its status was taken.
    if (bytes.size() > kImageLimit) return fail(kTooLarge);
    if (bytes.size() > static_cast<std::size_t>(st.st_size)) {
        std::string more = TRY(read_at_most(fd.get(), kImageLimit + 1 - bytes.size()));
        bytes += more;
        if (bytes.size() > kImageLimit) return fail(kTooLarge);
    }
    return bytes;
}

}  // namespace brindlex
