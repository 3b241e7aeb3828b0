// Linux only, for opener_linux.cpp and desktop_apps_linux.cpp: owning handles for GLib
// objects and the one way we start a desktop application.
#pragma once

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace brindlex::platform::gio {

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct CharsFree {
    void operator()(char* text) const { g_free(text); }
};
using Chars = std::unique_ptr<char, CharsFree>;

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
