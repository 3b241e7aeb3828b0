// Store files: read without following links, written through a flushed temporary sibling and a
// rename, deleted by key.
#include "store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "store/storage.h"
#include "util/fd.h"
#include "util/fd_io.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace brindlex::store {
namespace {

// Every write attempt of the process gets its own temporary name.
std::atomic<std::uint64_t> write_counter{0};

// "threads/t1.json" → "threads/t1.<pid>.<n>.tmp": beside the target, so the rename stays
// inside one file system.
std::string temporary_sibling(const std::string& path, std::uint64_t counter) {
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    std::string stem = (dot != std::string::npos && dot > slash + 1) ? path.substr(0, dot) : path;
    return stem + "." + std::to_string(::getpid()) + "." + std::to_string(counter) + ".tmp";
}

Result<void> fill_and_rename(int fd, const std::string& temporary, const std::string& target, std::string_view data) {
    TRY_VOID(write_all(fd, data));
    // Without the flush a crash soon after the rename can leave an empty file in place.
    if (::fsync(fd) != 0) return os_error(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return os_error(errno);
    return {};
}

}  // namespace

Result<std::optional<std::string>> store_read(std::string_view key) {
    // The key is checked before anything on disk is touched.
    TRY_VOID(check_store_key(key));
    std::string folder = TRY(app_storage_folder());
    std::string path = TRY(store_path(folder, key));
    auto opened = TRY(open_regular_file_nofollow_if_present(path));
    if (!opened) return std::optional<std::string>();
    // The whole file.
    std::string text = TRY(read_at_most(opened->get(), std::numeric_limits<std::size_t>::max()));
    if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
    return std::optional<std::string>(std::move(text));
}

Result<void> store_write(std::string_view key, std::string_view data) {
    TRY_VOID(check_store_key(key));
    std::string folder = TRY(app_storage_folder());
    std::string path = TRY(store_path(folder, key));
    return replace_file(path, data);
}

Result<void> replace_file(const std::string& path, std::string_view data) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return fail("Missing storage folder");
    std::string parent = path.substr(0, slash);
    TRY_VOID(create_folders(parent, 0700));
    if (is_symlink(parent)) return fail("Refusing to write through a linked storage folder");

    std::string temporary = temporary_sibling(path, write_counter.fetch_add(1));
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return os_error(errno);
    auto written = fill_and_rename(fd.get(), temporary, path, data);
    if (!written) {
        ::unlink(temporary.c_str());  // best effort; the target is untouched either way
        return written;
    }
    return {};
}

Result<void> store_delete(std::string_view key) {
    TRY_VOID(check_store_key(key));
    std::string folder = TRY(app_storage_folder());
    std::string path = TRY(store_path(folder, key));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(errno);
    return {};
}

}  // namespace brindlex::store
