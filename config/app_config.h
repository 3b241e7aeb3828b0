// Built-in configuration of the application: its identity, the window "main", the content
// security policy of the interface, the shell built-ins the interface may call and the updater
// settings. Compiled in; nothing is read from disk, the environment or the user's settings.
// The bundle identifier names the storage and cache folders and the secret-store service;
// change it here and nowhere else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
    std::string entry;                   // key of the start page among the embedded files
    std::vector<WindowConfig> windows;   // exactly one: "main"
    std::string policy;                  // the content security policy, before script hashes
    std::vector<std::string> script_hashes;  // "'sha256-...'" per embedded script file
    std::vector<std::string> admitted_shell_commands;
    UpdaterConfig updater;

    const WindowConfig* window(std::string_view label) const;
    // The policy served with an HTML page: the script hashes and the page's own inline-script
    // hashes appended to script-src.
    std::string policy_for_page(std::string_view page) const;
    bool admits(std::string_view shell_command) const;
};

// Builds the whole record; fails only when a built-in value does not parse.
Result<AppConfig> build_app_config();

}  // namespace brindlex::config
