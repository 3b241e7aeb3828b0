// What the parts of the GTK shell share: the application, the window "main", its web view and
// the hooks. Main thread only (the event queue in shell_events_linux.cpp has its own lock).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/app_config.h"
#include "lib/dispatch.h"
#include "platform/shell/menu_model.h"
#include "platform/shell/shell.h"

namespace brindlex::platform::shell_detail {

struct ButtonPress {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
};

struct ShellState {
    GtkApplication* app = nullptr;
    GtkWindow* window = nullptr;  // "main"; owned by GTK until destroyed
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    config::AppConfig config;
    ShellHooks hooks;
    bool allow_close = false;  // set by shell_window_destroy: close without asking again
    bool driven = false;       // started by a WebDriver session
    std::vector<Submenu> menu;
    std::function<void(std::string_view)> menu_handler;
    std::optional<ButtonPress> last_press;  // for start_dragging
    guint32 last_key_time = 0;              // the view's latest key event, for the message dialog
    std::string tooltip_text;               // what the page names for the pointer; "" for none
};

ShellState& state();

// The app scheme (embedded files) and the ipc scheme (commands).
void register_schemes(WebKitWebContext* context);
// Shell built-ins ("shell_*"): true when the name is one (the reply is then sent or pending).
bool run_builtin(const CommandCall& call, ReplyChannel& reply);
// The event channel: installs the sink every emit_event goes to.
void install_event_channel();
// Sends queued events to the page now (before a close request, so order holds).
void flush_events();
// An event as it waits for the page: its name and its payload's JSON text.
using QueuedEvent = std::pair<std::string, std::string>;
// The batch the page gets: names and payloads alternating, in order, each followed by U+0001.
// Bytes that are not UTF-8, NULs and U+0001 inside a text become U+FFFD.
std::string event_batch(const std::deque<QueuedEvent>& events);
// The window's close button or Quit: asks the page, which may refuse.
void deliver_close_request();
// Menus and accelerators from state().menu.
void build_menu();
// The window without the system's title bar, when its configuration asks for that: returns
// what goes into the window, `content` with GTK's window buttons laid over its top bar.
GtkWidget* decorate_window(GtkWindow* window, GtkWidget* content, const config::WindowConfig& spec);
// The application menu for the window's menu button (shown where the desktop shows no menus).
void set_window_menu(GMenuModel* model);
// The buttons, GTK's menus and dialogs follow the light or dark scheme of the page the view shows.
void follow_page_scheme(WebKitUserContentManager* manager);
// The page's scheme until it tells another (dark, the style sheet's default): taken while the web
// process starts and again as each page is committed, since a page tells only a change from it.
void take_page_default_scheme();
// Test builds only (defined and called where the test hooks are): the window's buttons and the
// open menus with their boxes on the screen, the room the page was given and whether GTK's dark
// variant is on.
nlohmann::json window_chrome_for_tests();
// File drops from outside the view become shell://drag-drop events.
void install_drop_handling(WebKitWebView* view);
// Native dialogs, answered later through the reply.
void show_open_dialog(const CommandCall& call, ReplyChannel& reply);
void show_message_dialog(const CommandCall& call, ReplyChannel& reply);

// Before WebKit starts a process: CPU painting where GL is software, the shader cache folder.
void prepare_rendering();
// Lets the context's sandboxed processes read and write that shader cache.
void share_render_caches(WebKitWebContext* context);
// The main view's share of that choice: the compositor draws only what changed, and the page
// learns that GL is software, where it is.
void tune_view_rendering(WebKitSettings* settings, WebKitUserContentManager* manager);

// The interface's font lists narrowed to the installed families, as a style sheet of the view:
// the listing starts on a thread of its own (start_font_choice, as early as possible), and
// add_font_choice waits for it (or lists the fonts itself when nothing started it).
void start_font_choice();
void add_font_choice(WebKitUserContentManager* manager);

// The view's tooltip: its text comes from the page (shell_tooltip), "" for none. A press or key
// in the view sets "" by itself.
void install_tooltips(WebKitWebView* view);
void set_tooltip(std::string text);

// Is this URI on the app's own origin ("brindlex://localhost/...")? (config/page_origins.h
// holds every origin the window may show and answer.)
bool is_app_uri(std::string_view uri);

}  // namespace brindlex::platform::shell_detail
