// Built-in configuration of the application: its identity, the window "main", the content
// security policy of the interface, the shell built-ins the interface may call, the updater
// settings and the window icon. Compiled in; nothing is read from disk, the environment or the
// user's settings.
// The bundle identifier names the storage and cache folders and the secret-store service;
// change it here and nowhere else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/app_icon.h"
#include "lib/result.h"

namespace brindlex::config {

inline constexpr const char* kProductName = "Brindlex";
inline constexpr const char* kBundleIdentifier = "dev.brindlex.app";
inline constexpr const char* kVersion = "0.1.12";

// The interface's own origin and the command bridge's (docs/ipc.md).
inline constexpr const char* kAppScheme = "brindlex";
inline constexpr const char* kAppOrigin = "brindlex://localhost";
inline constexpr const char* kIpcScheme = "ipc";
inline constexpr const char* kEntryKey = "/index.html";

// Services the interface talks to; the policy below must name the same ones.
inline constexpr const char* kAvatarOrigin = "https://avatars.githubusercontent.com";
// The account service's origin is a build setting (cmake BRINDLEX_ACCOUNT_ORIGIN), read by the
// policy here and by the interface at its build: `account_service_origin()`.
const char* account_service_origin();

struct Version {
    int major = 0;
    int minor = 0;
    int patch = 0;
};
Result<Version> parse_version(std::string_view text);

// Where the window's buttons float over the content: the outer button's edge `x` from the
// window's side (the side the desktop's button layout gives), the row's middle `y` below the top.
struct ButtonPosition {
    int x = 0;
    int y = 0;
};

struct WindowConfig {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool center = false;
    bool decorated = true;
    bool resizable = true;
    bool file_drop = true;
    bool hidden_title = false;       // the title text is not drawn
    bool overlay_title_bar = false;  // the content reaches the top edge; the buttons float over it
    ButtonPosition button_position;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // "{{arch}}" stands for the processor architecture
    std::string pubkey;                  // Base64 of a Minisign public-key file
    bool require_signed_version = true;
};

struct AppConfig {
    std::string product_name;
    Version version;
    std::string bundle_identifier;
    std::string entry;                       // key of the start page among the embedded files
    std::string start_uri;                   // where the window starts (the development server in such builds)
    bool developer_tools = false;            // on in development builds only
    std::vector<WindowConfig> windows;       // exactly one: "main"
    std::string policy;                      // the content security policy, before script hashes
    std::vector<std::string> script_hashes;  // "'sha256-...'" per embedded script file
    std::vector<std::string> admitted_shell_commands;
    UpdaterConfig updater;
    WindowIcon window_icon;  // the 32 × 32 default icon of every window

    const WindowConfig* window(std::string_view label) const;
    // The policy served with an HTML page: the script hashes and the page's own inline-script
    // hashes appended to script-src.
    std::string policy_for_page(std::string_view page) const;
    bool admits(std::string_view shell_command) const;
};

// Builds the whole record; fails only when a built-in value does not parse.
Result<AppConfig> build_app_config();

}  // namespace brindlex::config
