// Opening a path strictly inside a folder already open, meeting no symbolic link on the way:
// the open that follows a path check, so a folder swapped for a link meanwhile cannot lead the
// open elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"
#include "util/fd.h"

namespace brindlex::platform {

// A link met on the way (or a path that climbs out) fails with `outside`; other failures are
// the system's error text. `relative` holds plain names only ("" or "." opens the folder
// itself); `flags` are open(2) flags (O_NOFOLLOW and O_CLOEXEC are always added). With O_PATH
// a final link would open as itself: that, too, fails with `outside`.
Result<UniqueFd> open_beneath(int folder_fd, std::string_view relative, int flags, std::string_view outside);

// The same walk done one component at a time with openat and O_NOFOLLOW: what open_beneath
// falls back to where the kernel (or a sandbox) refuses its one-call form. Exposed for tests.
Result<UniqueFd> open_beneath_stepwise(int folder_fd, std::string_view relative, int flags, std::string_view outside);

// An absolute path opened with no link anywhere on it (a canonical path stays one).
Result<UniqueFd> open_without_links(const std::string& absolute, int flags, std::string_view outside);

}  // namespace brindlex::platform
