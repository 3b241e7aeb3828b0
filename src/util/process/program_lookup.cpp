// The home folder, "~/" expansion and the rule for finding programs on PATH.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "util/process/runner.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Joins like a path join: an absolute second part replaces the first, no doubled separator.
std::string join_path(const std::string& base, std::string_view rest) {
    if (!rest.empty() && rest.front() == '/') return std::string(rest);
    std::string out = base;
    if (out.empty() || out.back() != '/') out += '/';
    out.append(rest);
    return out;
}

// Links are followed, so a link to a program passes, while a folder fails even though its execute
// bits are set. One bit for owner, group or others is enough; whether this user may run the file
// is not asked.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;  // follows links
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace

std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report, and 16384 bytes then serve. The strings of
    // entry live in this buffer, so pw_dir has to be copied out before it goes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry gives return value 0 and a null result, hence both tests.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

std::string expand_home(const std::string& text) {
    // "~" alone and "~user/x" stay as they are; with home "/home/u", "~/" gives "/home/u/".
    if (text.size() < 2 || text.compare(0, 2, "~/") != 0) return text;
    std::string home = home_folder();
    if (home.empty()) return text;
    return utf8_lossy(join_path(home, std::string_view(text).substr(2)));
}

std::optional<std::string> find_on_path(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (name.front() == '/' && is_executable_file(name)) return name;
        return std::nullopt;
    }
    const char* path_variable = std::getenv("PATH");
    std::string_view entries = path_variable ? path_variable : "";
    for (;;) {
        auto colon = entries.find(':');
        // With no colon left, substr(0, npos) takes the last entry whole. An unset PATH is one
        // empty entry, so nothing is found.
        std::string entry(entries.substr(0, colon));
        // An empty or relative entry would search the caller's working folder: never.
        if (!entry.empty() && entry.front() == '/') {
            std::string candidate = join_path(entry, name);
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        entries.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace brindlex
