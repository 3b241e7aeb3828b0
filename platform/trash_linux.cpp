// The Trash on Linux: GIO's freedesktop Trash (`$XDG_DATA_HOME/Trash`, or the mount's own
// `.Trash-UID`), with the `.trashinfo` that names the original place.
#include "platform/trash.h"

#include <gio/gio.h>

#include "platform/glib_owners_linux.h"

namespace brindlex::platform {

Result<void> move_to_trash(const std::string& path) {
    Object<GFile> file(g_file_new_for_path(path.c_str()));
    GError* raw = nullptr;
    if (g_file_trash(file.get(), nullptr, &raw)) return {};
    ErrorPtr error(raw);
    return fail("Error during a `trash` operation: " + std::string(error ? error->message : "unknown error"));
}

}  // namespace brindlex::platform
