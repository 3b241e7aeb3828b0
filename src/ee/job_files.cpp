// New files, streamed copies and path comparison for the electrical jobs.
#include "ee/job_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/path_parts.h"
#include "util/fd.h"
#include "util/fd_io.h"
#include "util/os_error.h"

namespace brindlex::ee {
namespace {

// Creates files without replacing what is there, copies files in chunks and takes paths apart as
// text. Both writers get their target from create_new, where O_EXCL turns an existing name into an
// error instead of an overwrite. The path helpers work on the characters alone and do not look at
// the disk.
Result<UniqueFd> create_new(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return os_error(errno);
    return fd;
}

}  // namespace

bool paths_equal(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Absoluteness is compared on its own so that "/a" and "a" differ even though their named
    // parts are the same.
    return is_absolute(a) == is_absolute(b) && path_components(a) == path_components(b);
}

std::string file_name_of(std::string_view path) {
    auto parts = path_components(path);
    if (parts.empty()) return {};
    std::string_view last = parts.back();
    if (last == "." || last == "..") return {};
    return std::string(last);
}

std::string with_extension(std::string_view path, std::string_view extension) {
    // Trailing slashes go first so that the last component can be found: "/p/a.kicad_pcb/" with
    // "kicad_sch" gives "/p/a.kicad_sch". A lone "/" is kept and returned unchanged.
    std::string out(path);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    auto slash = out.rfind('/');
    std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    // This view points into out, so it must not be used once out has been resized or appended to.
    std::string_view name = std::string_view(out).substr(name_start);
    if (name.empty() || name == "." || name == "..") return out;
    auto dot = name.rfind('.');
    // A name whose only dot leads it (".kicad_pcb") has no extension to replace.
    if (dot != std::string_view::npos && dot > 0) out.resize(name_start + dot);
    // An empty extension just strips the old one: "a.dsn" becomes "a".
    if (!extension.empty()) {
        out += '.';
        out.append(extension);
    }
    return out;
}

std::string join(std::string_view a, std::string_view b) {
    std::string out(a);
    // An empty first part adds no separator, which keeps a relative second part relative.
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(b);
    return out;
}

Result<void> write_new_file(const std::string& path, std::string_view bytes) {
    UniqueFd fd = TRY(create_new(path));
    TRY_VOID(write_all(fd.get(), bytes));
    // release() gives up ownership first, so the destructor cannot close the descriptor twice, and
    // an error that shows up at close is still reported.
    if (::close(fd.release()) != 0) return os_error(errno);
    return {};
}

Result<void> copy_file_into(const std::string& file, const std::string& folder) {
    std::string name = file_name_of(file);
    if (name.empty()) return fail("No filename");
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer. The type check then uses
    // fstat on this descriptor, so it judges the very file that is read.
    UniqueFd source(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source) return os_error(errno);
    struct stat st {};
    if (::fstat(source.get(), &st) != 0) return os_error(errno);
    // The same refusal as a bounded read of the file gives.
    if (!S_ISREG(st.st_mode)) return fail("Preview supports files up to 64 MiB.");
    UniqueFd target = TRY(create_new(join(folder, name)));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(source.get(), buffer, sizeof buffer);
        if (n < 0) {
            // The source was opened non-blocking; a regular file never asks to wait, but be sure.
            if (errno == EINTR || errno == EAGAIN) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        // A read may fill less than the 65536-byte buffer, so just the n bytes received are
        // written.
        TRY_VOID(write_all(target.get(), std::string_view(buffer, static_cast<std::size_t>(n))));
    }
    if (::close(target.release()) != 0) return os_error(errno);
    return {};
}

}  // namespace brindlex::ee
