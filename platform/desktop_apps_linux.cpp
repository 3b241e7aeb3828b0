// Linux: an editor or terminal is installed when one of its desktop entries is found in the
// XDG applications folders ($XDG_DATA_HOME, then each of $XDG_DATA_DIRS, read at each call)
// and GIO can use it (its TryExec and Exec programs exist, it is not Hidden). The first folder
// that has an entry of a given name decides for that name, so a user's Hidden copy masks the
// system's. Applications that exist only on macOS have no entries and are never installed.
#include "platform/desktop_apps.h"

#include <gio/gdesktopappinfo.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/opener_gio_linux.h"
#include "util/process/runner.h"

namespace brindlex::platform {
namespace {

struct DesktopEntries {
    std::string_view id;
    std::vector<std::string_view> names;  // desktop entry file names, most likely first
};

const std::vector<DesktopEntries>& entry_table() {
    static const std::vector<DesktopEntries> table = {
        {"cursor", {"cursor.desktop", "co.anysphere.cursor.desktop"}},
        {"vscode", {"code.desktop", "com.visualstudio.code.desktop", "code-oss.desktop", "visual-studio-code.desktop"}},
        {"zed", {"dev.zed.Zed.desktop", "zed.desktop"}},
        {"antigravity", {"antigravity.desktop"}},
        {"windsurf", {"windsurf.desktop"}},
        {"sublime", {"sublime_text.desktop", "com.sublimetext.three.desktop"}},
        {"nova", {}},
        {"xcode", {}},
        {"fleet", {"jetbrains-fleet.desktop", "fleet.desktop"}},
        {"webstorm", {"jetbrains-webstorm.desktop", "webstorm.desktop", "com.jetbrains.WebStorm.desktop"}},
        {"rustrover", {"jetbrains-rustrover.desktop", "rustrover.desktop", "com.jetbrains.RustRover.desktop"}},
        {"ghostty", {"com.mitchellh.ghostty.desktop", "ghostty.desktop"}},
        {"iterm", {}},
        {"warp", {"dev.warp.Warp.desktop", "warp-terminal.desktop"}},
        {"terminal",
         {"org.gnome.Terminal.desktop", "org.gnome.Console.desktop", "org.kde.konsole.desktop",
          "xfce4-terminal.desktop", "debian-xterm.desktop", "xterm.desktop"}},
    };
    return table;
}

// The applications folders in precedence order; relative entries do not count.
std::vector<std::string> application_folders() {
    std::vector<std::string> folders;
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && data_home[0] == '/') {
        folders.push_back(std::string(data_home) + "/applications");
    } else if (std::string home = home_folder(); !home.empty()) {
        folders.push_back(home + "/.local/share/applications");
    }
    const char* data_dirs = std::getenv("XDG_DATA_DIRS");
    std::string dirs = data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') folders.push_back(dir + "/applications");
        start = end + 1;
    }
    return folders;
}

// The usable entry of the application, first by name order, or nullptr.
Object<GAppInfo> find_entry(std::string_view id) {
    const DesktopEntries* entries = nullptr;
    for (const auto& row : entry_table())
        if (row.id == id) entries = &row;
    if (!entries) return nullptr;
    auto folders = application_folders();
    for (auto name : entries->names) {
        for (const auto& folder : folders) {
            std::string file = folder + "/" + std::string(name);
            std::error_code ec;
            if (!std::filesystem::is_regular_file(file, ec)) continue;
            Object<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(file.c_str()));
            if (info && !g_desktop_app_info_get_is_hidden(info.get()))
                return Object<GAppInfo>(G_APP_INFO(info.release()));
            break;  // this folder's entry decides for the name
        }
    }
    return nullptr;
}

}  // namespace

bool is_app_installed(const AppRow& app) { return find_entry(app.id) != nullptr; }

// The row "terminal" is the macOS Terminal app by name; here it stands for whichever of the
// desktop's terminal apps is installed, so its absence is said without the Mac app's name.
constexpr std::string_view kGenericTerminal = "terminal";
constexpr const char* kNoTerminalApp = "No terminal app found";

Result<void> open_with_app(const AppRow& app, const std::string& path) {
    auto entry = find_entry(app.id);
    if (!entry && app.id == kGenericTerminal) return fail(kNoTerminalApp);
    if (!entry) return fail(std::string(app.name) + " is not installed");
    std::string absolute = gio::absolute_path(path);
    if (app.kind == AppKind::Editor) return gio::launch(entry.get(), {gio::file_uri(absolute)});

    std::error_code ec;
    std::filesystem::path folder = absolute;
    if (!std::filesystem::is_directory(folder, ec)) folder = folder.parent_path();
    if (!std::filesystem::is_directory(folder, ec)) return fail("The folder " + folder.string() + " does not exist");
    return gio::launch(entry.get(), {}, folder.string());
}

}  // namespace brindlex::platform
