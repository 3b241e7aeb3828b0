// Linux only, for opener_linux.cpp and desktop_apps_linux.cpp: paths as GIO wants them and the
// one way we start a desktop application.
#pragma once

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"
#include "platform/glib_owners_linux.h"

namespace brindlex::platform::gio {

// The absolute form of a path (relative counts from the working folder), never an option.
std::string absolute_path(const std::string& path);
// file:// URI of an absolute path, escaped the way GLib does it.
std::string file_uri(const std::string& absolute);

// Starts the application with the URIs, detached in its own session with its standard streams
// on /dev/null: a launched editor or browser must not hold our pipes or die with our group.
// `folder`: the application's working folder (terminals).
Result<void> launch(GAppInfo* app, const std::vector<std::string>& uris,
                    const std::optional<std::string>& folder = std::nullopt);

}  // namespace brindlex::platform::gio
