// The configuration record's values and the policy text served with the interface's pages.
#include "config/app_config.h"

#include <algorithm>
#include <charconv>

#include "config/build_settings.h"
#include "config/page_origins.h"
#include "lib/embedded_files.h"

namespace brindlex::config {
namespace {

// Directives in the order they are written; script hashes join script-src when served.
struct Directive {
    // Not owned: it must point to text that outlives the directive, as the literals in
    // policy_directives do.
    const char* name;
    std::vector<std::string> sources;
};

// Returns a fresh list on each call, so policy_for_page can append hashes to its copy without
// affecting later pages.
std::vector<Directive> policy_directives() {
    return {
        {"default-src", {"'self'"}},
        {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
        {"worker-src", {"'self'", "blob:"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"img-src", {"'self'", "data:", "blob:", kAvatarOrigin}},
        {"connect-src", {"'self'", "ipc:", "http://ipc.localhost", account_service_origin()}},
        {"font-src", {"'self'", "data:"}},
    };
}

// Sources are separated by spaces and directives by "; ", with none at the end, as in "default-src
// 'self'; script-src 'self' 'wasm-unsafe-eval'".
std::string write_policy(const std::vector<Directive>& directives) {
    std::string text;
    for (const auto& d : directives) {
        if (!text.empty()) text += "; ";
        text += d.name;
        for (const auto& s : d.sources) text += " " + s;
    }
    return text;
}

// The shell built-ins the interface calls (docs/ipc.md); nothing else of the shell is open to
// the page: no resizing, moving, hiding, save dialog, tray, menus or web-view creation.
const char* const kAdmittedShellCommands[] = {
    "shell_window_destroy",
    "shell_window_set_title",
    "shell_window_start_dragging",
    "shell_window_toggle_maximize",
    "shell_dialog_open",
    "shell_dialog_message",
    "shell_event_emit",
    "shell_tooltip",
#ifdef BRINDLEX_TEST_BUILD
    "shell_test_event_burst",    // the event-rate benchmark's native burst
    "shell_test_window_chrome",  // where the window's buttons and menus are, for real clicks
#endif
};

}  // namespace

const char* account_service_origin() { return build::kAccountServiceOrigin; }

// Accepts exactly three numbers joined by dots: "0.1.12" gives 0, 1 and 12, while "0.1" fails for
// want of a second dot.
Result<Version> parse_version(std::string_view text) {
    Version v;
    int* parts[] = {&v.major, &v.minor, &v.patch};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.') return fail("invalid version " + std::string(text));
            ++at;
        }
        const char* begin = text.data() + at;
        // from_chars stops at the first character that is not a digit and reports overflow through
        // ec. It accepts a minus sign, hence the test for a negative part.
        auto [end, ec] = std::from_chars(begin, text.data() + text.size(), *parts[i]);
        if (ec != std::errc() || end == begin || *parts[i] < 0) return fail("invalid version " + std::string(text));
        at += static_cast<std::size_t>(end - begin);
    }
    // Refuses anything after the third number: in "0.1.12-beta" the position stops at 6 of 11.
    if (at != text.size()) return fail("invalid version " + std::string(text));
    return v;
}

// The pointer refers into windows, so it lasts only while this record lives and that list is
// unchanged. An unknown label gives null.
const WindowConfig* AppConfig::window(std::string_view label) const {
    for (const auto& w : windows)
        if (w.label == label) return &w;
    return nullptr;
}

// Starts again from the directives instead of editing the finished policy text, so the hashes land
// inside script-src and the stored policy stays without them.
std::string AppConfig::policy_for_page(std::string_view page) const {
    auto directives = policy_directives();
    for (auto& d : directives) {
        if (std::string_view(d.name) != "script-src") continue;
        for (const auto& h : script_hashes) d.sources.push_back(h);
        for (auto h : inline_script_hashes(page)) d.sources.emplace_back(h);
    }
    return write_policy(directives);
}

// The whole name must match, including case; a prefix such as "shell_window" admits nothing.
bool AppConfig::admits(std::string_view shell_command) const {
    return std::find(admitted_shell_commands.begin(), admitted_shell_commands.end(), shell_command) !=
           admitted_shell_commands.end();
}

Result<AppConfig> build_app_config() {
    AppConfig c;
    c.product_name = kProductName;
    // A version that does not parse ends the build here with that failure, before any window is
    // described.
    c.version = TRY(parse_version(kVersion));
    c.bundle_identifier = kBundleIdentifier;
    c.entry = kEntryKey;
    c.start_uri = start_uri(kEntryKey);
    c.developer_tools = development_build();

    WindowConfig main;
    main.label = "main";
    main.title = kProductName;
    main.width = 1440;
    main.height = 900;
    main.min_width = 960;
    main.min_height = 600;
    main.center = true;
    main.hidden_title = true;
    main.overlay_title_bar = true;
    main.button_position = {18, 28};
    // The list receives a copy, so every field of main must be set before this line.
    c.windows.push_back(main);

    c.policy = write_policy(policy_directives());
    for (auto h : embedded_script_hashes()) c.script_hashes.emplace_back(h);
    // The list follows the build: eight names normally, ten with BRINDLEX_TEST_BUILD. admits
    // consults this copy, not the array.
    c.admitted_shell_commands.assign(std::begin(kAdmittedShellCommands), std::end(kAdmittedShellCommands));

    c.updater.endpoints = {build::kUpdateEndpoint};
    c.updater.pubkey = build::kUpdatePublicKey;
    c.updater.require_signed_version = true;
    c.window_icon = window_icon();
    return c;
}

}  // namespace brindlex::config
