// app_update: asks the update server whether a newer Brindlex exists and, once the user has
// confirmed that version, downloads, verifies and installs it. The running process keeps
// running the old code; the new version starts when the user reopens the application.
#pragma once

#include <optional>
#include <string>

#include "lib/result.h"
#include "updates/update_settings.h"

namespace brindlex {

// `install` absent: the newer version, or nothing. Given: installs exactly that version, and
// fails with "Release changed. Check again." when the server now offers another.
Result<std::optional<std::string>> app_update(const UpdateSettings& settings,
                                              const std::optional<std::string>& install);

}  // namespace brindlex
