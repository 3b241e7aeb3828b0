// The browser module's command, `browser_action`: checks the action, posts it to the tabs on the
// main thread and answers null at once; the outcome arrives later as `browser://event`.
#include <nlohmann/json.hpp>

#include "browser/browser_action.h"
#include "browser/browser_commands.h"
#include "browser/page_script.h"
#include "lib/command.h"
#include "lib/events.h"
#include "platform/browser/browser_tabs.h"
#include "platform/shell/shell.h"

namespace brindlex {
namespace browser {

Result<void> post_browser_command(std::string window, std::string action) {
    // The host is looked up when the job runs: the window may be gone by then.
    platform::post_to_main_thread([window = std::move(window), action = std::move(action)] {
        platform::brindlex_browser(platform::window_host_view(window), action, page_script(), forward_browser_message);
    });
    return {};
}

void forward_browser_message(const char* text) {
    if (!text) return;
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded()) return;
    emit_event("browser://event", message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace browser

namespace {

CommandResult browser_action_command(const CommandCall& call) {
    Args args(call);
    nlohmann::json action = TRY(args.value("action"));
    std::string text = TRY(browser::check_browser_action(action, call.window));
    TRY_VOID(browser::post_browser_command(call.window, std::move(text)));
    return null_reply();
}

}  // namespace

void register_browser_commands(CommandTable& table) {
    table.add("browser_action", Runs::MainThread, browser_action_command);
}

}  // namespace brindlex
