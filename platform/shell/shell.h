// The desktop shell: the one window "main" showing the embedded interface, the command bridge
// from the page (docs/ipc.md), the event channel to it, the close request the page may refuse,
// file drops, dialogs and the application menu. Everything here runs on the main thread unless
// a function says otherwise.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "lib/dispatch.h"
#include "lib/result.h"
#include "platform/shell/menu_model.h"

namespace brindlex::platform {

struct ShellHooks {
    // Every application command the page calls; false means "not a command" (404).
    std::function<bool(CommandCall, ReplyChannel&)> on_command;
    // Runs once after the window "main" exists; false fails building the application.
    std::function<bool()> on_setup;
    // The final exit event, after the window has closed.
    std::function<void()> on_exit;
};

// Prepares the shell on the main thread (before anything else of it is used).
Result<void> init_shell();

// Builds the application from the configuration: the window "main" with the interface loaded
// from the embedded files, the command bridge and the event channel; then runs the set-up hook.
Result<void> build_app(const config::AppConfig& config, ShellHooks hooks);

// Runs the event loop until the window has closed, calls the exit hook and ends the process.
[[noreturn]] void run_event_loop();

// Makes the menu the application's; activations of our own items go to the handler.
bool install_app_menu(std::vector<Submenu> menu, std::function<void(std::string_view id)> handler);

// Asks the window to close exactly as its close button would (the page's guard decides).
// false when there is no such window.
bool request_window_close(std::string_view label);

// Runs the function on the main thread, soon. Safe from any thread.
void post_to_main_thread(std::function<void()> work);

}  // namespace brindlex::platform
