// Linux: links and paths go to their default handlers as GIO finds them (the desktop's own
// rule, mimeapps.list and the installed desktop entries), and reveal asks the file manager
// over the freedesktop FileManager1 D-Bus interface. Applications are started in-process
// rather than through xdg-open or `gio open` under the plain runner: a program started that way
// inherits the runner's pipes, so the call would last as long as the browser or editor runs.
#include "platform/opener.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "platform/opener_gio_linux.h"
#include "util/fd.h"

namespace brindlex::platform {
namespace gio {
namespace {

struct ListFree {
    void operator()(GList* list) const { g_list_free(list); }
};

}  // namespace

struct ChildSetup {
    const char* folder = nullptr;
};

// Runs in the forked child before exec: only async-signal-safe calls.
void child_setup(gpointer data) {
    ::setsid();
    auto* setup = static_cast<ChildSetup*>(data);
    if (setup->folder && ::chdir(setup->folder) != 0) {
        // The caller checked the folder; if it vanished since, the application starts anyway.
    }
}

std::string absolute_path(const std::string& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}

std::string file_uri(const std::string& absolute) {
    Chars uri(g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
    return uri ? uri.get() : "file://" + absolute;
}

Result<void> launch(GAppInfo* app, const std::vector<std::string>& uris, const std::optional<std::string>& folder) {
    GList* raw = nullptr;
    for (auto it = uris.rbegin(); it != uris.rend(); ++it) raw = g_list_prepend(raw, const_cast<char*>(it->c_str()));
    std::unique_ptr<GList, ListFree> list(raw);

    GError* error = nullptr;
    gboolean launched = FALSE;
    if (G_IS_DESKTOP_APP_INFO(app)) {
        UniqueFd devnull(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!devnull) return fail("could not open /dev/null");
        ChildSetup setup{folder ? folder->c_str() : nullptr};
        launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
            G_DESKTOP_APP_INFO(app), list.get(), nullptr, G_SPAWN_SEARCH_PATH, child_setup, &setup, nullptr, nullptr,
            devnull.get(), devnull.get(), devnull.get(), &error);
    } else {
        launched = g_app_info_launch_uris(app, list.get(), nullptr, &error);
    }
    if (!launched) return fail(take_error_message(error, "unknown error"));
    return {};
}

}  // namespace gio

namespace {

constexpr int kFileManagerTimeoutMs = 10000;

// True when a file manager took the request.
bool show_in_file_manager(const std::string& uri) {
    GError* error = nullptr;
    Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        ErrorPtr owned(error);
        return false;
    }
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.c_str());
    GVariant* reply =
        g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &error);
    if (!reply) {
        ErrorPtr owned(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

Result<void> open_url(const std::string& url) {
    Chars scheme(g_uri_parse_scheme(url.c_str()));
    if (!scheme) return fail("Only web links can be opened");
    Object<GAppInfo> app(g_app_info_get_default_for_uri_scheme(scheme.get()));
    if (!app) return fail(std::string("No application is registered for ") + scheme.get() + " links");
    return gio::launch(app.get(), {url});
}

Result<void> open_path(const std::string& path) {
    Object<GFile> file(g_file_new_for_path(gio::absolute_path(path).c_str()));
    GError* error = nullptr;
    Object<GAppInfo> app(g_file_query_default_handler(file.get(), nullptr, &error));
    if (!app) {
        ErrorPtr owned(error);
        return fail(owned ? owned->message : "No application is registered as handling this file");
    }
    Chars uri(g_file_get_uri(file.get()));
    return gio::launch(app.get(), {uri.get()});
}

Result<void> launch_detached(const std::string& program, const std::vector<std::string>& arguments) {
    if (program.empty() || program.front() != '/') return fail("Expected an absolute program path");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    UniqueFd devnull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devnull) return fail("could not open /dev/null");
    gio::ChildSetup setup;
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks twice: the program is left to init, so it
    // never becomes our zombie and outlives the app.
    gboolean spawned = g_spawn_async_with_fds(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, gio::child_setup, &setup,
                                              nullptr, devnull.get(), devnull.get(), devnull.get(), &error);
    const std::string fallback = "could not start " + program;
    if (!spawned) return fail(take_error_message(error, fallback.c_str()));
    return {};
}

Result<void> reveal(const std::string& path) {
    std::string absolute = gio::absolute_path(path);
    if (show_in_file_manager(gio::file_uri(absolute))) return {};
    // No file manager speaks FileManager1: the folder that holds the path is the next best view.
    Object<GFile> file(g_file_new_for_path(absolute.c_str()));
    Object<GFile> parent(g_file_get_parent(file.get()));
    Chars folder(g_file_get_path(parent ? parent.get() : file.get()));
    return open_path(folder.get());
}

}  // namespace brindlex::platform
