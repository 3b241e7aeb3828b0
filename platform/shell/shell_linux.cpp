// Linux desktop shell on GTK 3 and WebKitGTK: the application object, the window "main" with its
// web view on a persistent, sandboxed web context, navigation policy, WebDriver automation
// (only when driven) and the event loop. Schemes, events, dialogs, menus, drops and the window's
// own buttons over the interface live in the other shell_*_linux.cpp files.
#include <glib/gstdio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <csignal>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "config/page_origins.h"
#include "platform/app_folders.h"
#include "platform/memory.h"
#include "platform/shell/first_paint_probe.h"
#include "platform/shell/shell.h"
#include "platform/glib_owners_linux.h"
#include "platform/shell/shell_state_linux.h"

namespace brindlex::platform {
namespace shell_detail {

ShellState& state() {
    static ShellState* s = new ShellState();  // never destroyed: the loop ends with _exit
    return *s;
}

bool is_app_uri(std::string_view uri) {
    std::string prefix = std::string(config::kAppOrigin) + "/";
    return uri.substr(0, prefix.size()) == prefix;
}

}  // namespace shell_detail

using namespace shell_detail;

namespace {

// Start-up frees much of what it allocated (the font listing, the decompressed page and
// scripts, GTK's and WebKit's own set-up), in pages that a live block above them keeps from
// going back to the system. Once the page has loaded and the interface's first commands have had
// time to answer, those pages go back, once.
constexpr guint kReleaseAfterLoadSeconds = 3;

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
    g_timeout_add_seconds_full(
        G_PRIORITY_LOW, kReleaseAfterLoadSeconds,
        +[](gpointer) -> gboolean {
            release_freed_memory();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

// Navigation of the main view stays on the app's own origin (and, in development builds, the
// development server's). Frames inherit an origin from about:blank and about:srcdoc, so those
// may load; every other address is refused. New windows are never opened.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            std::string_view text = uri ? uri : "";
            if (config::is_page_uri(text) || text == "about:blank" || text == "about:srcdoc")
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer) {
    if (state().allow_close) return FALSE;
    deliver_close_request();
    return TRUE;  // the page answers; the window closes later or stays
}

void on_window_destroy(GtkWidget*, gpointer) {
    auto& s = state();
    s.window = nullptr;
    s.view = nullptr;
}

// A script's window.close() or WebDriver closing the window.
void on_view_close(WebKitWebView*, gpointer) {
    auto& s = state();
    if (!s.window) return;
    s.allow_close = true;
    gtk_widget_destroy(GTK_WIDGET(s.window));
}

// Runs before WebKit sees the press: the tooltip ends here, and the page keeps it away until
// the pointer reaches another control (a press or key usually opens or changes something).
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer) {
    if (event->type == GDK_BUTTON_PRESS)
        state().last_press = ButtonPress{event->button, event->x_root, event->y_root, event->time};
    set_tooltip("");
    return FALSE;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
    state().last_key_time = event->time;
    set_tooltip("");
    return FALSE;
}

gboolean on_key_release(GtkWidget*, GdkEventKey* event, gpointer) {
    state().last_key_time = event->time;
    return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    std::fprintf(stderr, "Brindlex: the web process ended (%s)\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory or was terminated");
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer) { return state().view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, config::kProductName);
    auto version = state().config.version;
    webkit_application_info_set_version(info, version.major, version.minor, version.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), nullptr);
}

// The web-site data (local storage, caches) under the app's own folders, so it survives
// restarts; without a home folder the data stays in memory.
GRef<WebKitWebsiteDataManager> make_data_manager() {
    std::string data = app_data_folder();
    std::string cache = app_cache_folder();
    if (data.empty() || cache.empty())
        return GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    data += "/webview";
    cache += "/webview";
    g_mkdir_with_parents(data.c_str(), 0700);
    g_mkdir_with_parents(cache.c_str(), 0700);
    return GRef<WebKitWebsiteDataManager>::adopt(
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr)));
}

// Being driven: WebKitWebDriver starts the executable with its inspector address in the
// environment. Only then may automation control the view.
bool started_by_webdriver() {
    const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
    return server && *server;
}

WebKitWebContext* make_context() {
    auto manager = make_data_manager();
    auto* context = webkit_web_context_new_with_website_data_manager(manager.get());
    // The interface comes from memory; the browser tabs get their own context later.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    share_render_caches(context);
    register_schemes(context);
    if (state().driven) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    return context;
}

#ifdef BRINDLEX_TEST_BUILD
// Test builds under WebDriver: the first-paint mark for the start-up benchmark.
void add_test_probes(WebKitUserContentManager* manager) {
    auto* script = webkit_user_script_new_for_world(kFirstPaintProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kFirstPaintProbeWorld,
                                                    nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}
#endif

WebKitWebView* make_view(WebKitWebContext* context) {
    auto* settings = webkit_settings_new();
    g_object_set(settings, "enable-developer-extras", state().config.developer_tools ? TRUE : FALSE,
                 "enable-javascript", TRUE, "enable-back-forward-navigation-gestures", FALSE,
                 "enable-write-console-messages-to-stdout", FALSE, nullptr);
    auto* manager = webkit_user_content_manager_new();
    tune_view_rendering(settings, manager);
    add_font_choice(manager);
    follow_page_scheme(manager);
#ifdef BRINDLEX_TEST_BUILD
    if (state().driven) add_test_probes(manager);
#endif
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                              "user-content-manager", manager, "is-controlled-by-automation",
                                              state().driven ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(manager);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
    g_signal_connect(view, "key-release-event", G_CALLBACK(on_key_release), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_COMMITTED) take_page_default_scheme();
                     }),
                     nullptr);
    install_drop_handling(view);
    install_tooltips(view);
    return view;
}

// Every window's icon: the configuration's 32 × 32 RGBA image.
void set_default_icon(const config::WindowIcon& icon) {
    if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4 || icon.width <= 0) return;
    GBytes* data = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(data, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(data);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
}

void make_window(const config::WindowConfig& spec) {
    auto& s = state();
    GtkWidget* window = gtk_application_window_new(s.app);
    // The menu model goes to desktops that draw it themselves, and else to the window's own menu
    // button: never a menu bar across the window.
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    GdkGeometry geometry{};
    geometry.min_width = spec.min_width;
    geometry.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorated);
    if (spec.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), nullptr);

    s.window = GTK_WINDOW(window);
    s.view = make_view(s.context);
    // The browser tabs are laid over the interface's view as children of this overlay; the
    // window's buttons go over all of it.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(s.view));
    gtk_container_add(GTK_CONTAINER(window), decorate_window(GTK_WINDOW(window), overlay, spec));
}

}  // namespace

Result<void> init_shell() {
    auto& s = state();
    if (s.app) return fail("the shell was initialised twice");
    s.driven = started_by_webdriver();
    start_font_choice();  // fontconfig's listing runs while GTK starts
    // Several instances may run at once (tests, a second account); none owns a bus name. The
    // identifier still names the windows' application, which desktops match to the desktop entry
    // of the same name, and the path the menu is exported under for desktops that draw it.
    s.app = gtk_application_new(config::kBundleIdentifier, G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(s.app), nullptr, &error)) {
        return fail(take_error_message(error, "cannot register the application"));
    }
    prepare_rendering();  // needs the display, which registering opened
    // The window's class names the desktop entry (StartupWMClass) and the application's name.
    gdk_set_program_class(config::kProductName);
    return {};
}

Result<void> build_app(const config::AppConfig& config, ShellHooks hooks) {
    auto& s = state();
    if (!s.app) return fail("the shell is not initialised");
    s.config = config;
    s.hooks = std::move(hooks);
    const config::WindowConfig* main = s.config.window("main");
    if (!main) return fail("the configuration declares no window \"main\"");

    s.context = make_context();
    set_default_icon(s.config.window_icon);
    make_window(*main);
    install_event_channel();

    webkit_web_view_load_uri(s.view, s.config.start_uri.c_str());
    take_page_default_scheme();
    gtk_widget_show_all(GTK_WIDGET(s.window));
    gtk_window_present(s.window);

    if (s.hooks.on_setup && !s.hooks.on_setup()) return fail("the set-up hook failed");
    return {};
}

void run_event_loop() {
    auto& s = state();
    // The application lives as long as its window; activation has nothing left to do.
    g_signal_connect(s.app, "activate", G_CALLBACK(+[](GApplication*, gpointer) {}), nullptr);
    // A terminating signal ends the loop like a closed window, so the exit clean-up still stops
    // agent runs and terminals instead of leaving their process groups behind.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal_number,
            +[](gpointer app) -> gboolean {
                g_application_quit(G_APPLICATION(app));
                return G_SOURCE_REMOVE;
            },
            s.app);
    }
    g_application_run(G_APPLICATION(s.app), 0, nullptr);
    if (s.hooks.on_exit) s.hooks.on_exit();
    std::fflush(nullptr);
    // Task threads may still be running: leave without running static destructors under them.
    _exit(0);
}

bool install_app_menu(std::vector<Submenu> menu, std::function<void(std::string_view id)> handler) {
    auto& s = state();
    if (!s.app) return false;
    s.menu = std::move(menu);
    s.menu_handler = std::move(handler);
    build_menu();
    return true;
}

bool request_window_close(std::string_view label) {
    auto& s = state();
    if (label != "main" || !s.window) return false;
    gtk_window_close(s.window);
    return true;
}

void post_to_main_thread(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace brindlex::platform
