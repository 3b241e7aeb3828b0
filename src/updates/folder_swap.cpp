// The rename-and-rollback replacement of the installed application folder.
#include "updates/folder_swap.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace brindlex {

int rename_step(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Result<void> swap_in_folder(const std::string& installed, const std::string& incoming, const std::string& backup,
                            const RenameStep& rename) {
    if (int error = rename(installed, backup); error != 0) {
        if (error == EXDEV) return fail("temp directory is not on the same mount point as the app");
        return fail("Failed to move the new app into place");
    }
    if (rename(incoming, installed) != 0) {
        if (rename(backup, installed) != 0)
            return fail("failed to install the update and to restore the previous app, which was left at " + backup);
        return fail("Failed to move the new app into place");
    }
    // A fresh modification time tells file managers and launchers that the folder changed.
    ::utimensat(AT_FDCWD, installed.c_str(), nullptr, 0);
    return {};
}

}  // namespace brindlex
