// Where stored files live and how their names and folders are checked.
#include "store/storage.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/app_folders.h"
#include "util/os_error.h"
#include "util/path_status.h"

namespace brindlex::store {
namespace {

// Turns store keys into file paths inside the application's private folder. A caller gets the
// folder from app_storage_folder, which creates it when needed, and passes it with a key to
// store_path, which checks the key before joining the two. Failures come back as Result values.
// The link checks look at the last component of a path only.
constexpr std::string_view kThreadPrefix = "threads/";
constexpr std::string_view kThreadSuffix = ".json";
constexpr std::string_view kTopLevelKeys[] = {"state.json", "device.json"};

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string, which ends
// the walk in create_folders.
std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool is_valid_thread_id(std::string_view id) {
    if (id.empty()) return false;
    // With "/" and "." excluded, an id can't lead to another folder: "../x" fails at its first
    // character.
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Result<void> check_store_key(std::string_view key) {
    for (auto top : kTopLevelKeys)
        if (key == top) return {};
    // The strict comparison demands at least one character of id: "threads/.json" has 13 bytes,
    // just the prefix and suffix, and fails. It also keeps the subtractions below from wrapping.
    if (key.size() > kThreadPrefix.size() + kThreadSuffix.size() &&
        key.substr(0, kThreadPrefix.size()) == kThreadPrefix &&
        key.substr(key.size() - kThreadSuffix.size()) == kThreadSuffix) {
        auto id = key.substr(kThreadPrefix.size(), key.size() - kThreadPrefix.size() - kThreadSuffix.size());
        if (is_valid_thread_id(id)) return {};
    }
    return fail("bad store key " + std::string(key));
}

bool is_symlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Result<void> create_folders(const std::string& path, unsigned mode) {
    // Walk up to the first folder that exists, then create downwards.
    std::vector<std::string> missing;
    std::string current = path;
    while (!current.empty() && current != "/") {
        // Tries mkdir rather than looking first. With only "/a" present, "/a/b/c" is noted as
        // missing, "/a/b" is created and ends the walk, and the loop below then makes "/a/b/c".
        if (::mkdir(current.c_str(), mode) == 0) break;
        if (errno == EEXIST) {
            if (!is_folder(current)) return os_error(EEXIST);
            break;
        }
        if (errno != ENOENT) return os_error(errno);
        missing.push_back(current);
        current = parent_of(current);
    }
    // Reversed, since the deepest folder was noted first and a parent must exist before its child.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) == 0) continue;
        if (errno == EEXIST && is_folder(*it)) continue;  // made by someone else meanwhile
        return os_error(errno);
    }
    return {};
}

Result<std::string> app_storage_folder() {
    std::string folder = platform::app_data_folder();
    if (folder.empty()) return fail("unknown path");
    TRY_VOID(create_folders(folder, 0700));
    if (is_symlink(folder)) return fail("The app storage folder is a symbolic link");
    return folder;
}

Result<std::string> store_path(const std::string& folder, std::string_view key) {
    TRY_VOID(check_store_key(key));
    std::string path = folder + "/" + std::string(key);
    // The parent is the threads folder for a thread key and the storage folder itself for a
    // top-level one. A parent that doesn't exist yet passes, because lstat fails on it.
    if (is_symlink(parent_of(path))) return fail("The thread storage folder is a symbolic link");
    return path;
}

}  // namespace brindlex::store
