// What stands at a path, links followed: a folder, a regular file. False when nothing does or it
// cannot be looked at.
#pragma once

#include <sys/stat.h>

#include <string>

namespace brindlex {

inline bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace brindlex
