// Browser tabs on WebKitGTK 4.1. Each tab is a `BRXPage` owning one WebKitWebView, laid over the
// interface's view as a child of the GtkOverlay that holds it and placed through the overlay's
// get-child-position. Tabs of one scope share one ephemeral, sandboxed web context with no
// schemes; the interface's context is never shared with them, so nothing registered there is
// reachable from a tab's pages. The page script lives in a script world of its own and is called
// with the action as a GVariant argument, never spliced into script text.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser/browser_tabs.h"
#include "platform/browser/web_address.h"
#include "platform/glib_owners_linux.h"
#include "platform/shell/shell_state_linux.h"

namespace brindlex::platform {
namespace {

using nlohmann::json;
using Message = nlohmann::ordered_json;
using browser::Box;

// The limit counts tabs of all scopes together, because one table holds them all. With 32 tabs
// open, a "go" or "layout" for an unknown id gets an alert instead of a page; tabs that exist
// already keep working.
constexpr std::size_t kMaxTabs = 32;
// The user script and both script calls must name this same world: `globalThis.brindlex` is looked
// up there, and a call made in another world would not find it.
constexpr const char* kPageWorld = "brindlex-page";
constexpr long kMaxSnapshotWidth = 1100;
// Counted in JPEG bytes before base64, which turns every 3 bytes into 4 characters: 2,399,999
// bytes become 3,200,000 characters in the message.
constexpr std::size_t kMaxJpegBytes = 2399999;

// The page script answers failures as {failure}; an exception is caught here so that its error
// is the message alone (WebKitGTK's own text would add "Error: ").
constexpr const char* kCallScript = R"js(
try {
  return await globalThis.brindlex(JSON.parse(actionText));
} catch (e) {
  let message = '';
  try { message = e && typeof e.message === 'string' ? e.message : String(e); } catch (_) {}
  if (!message) { try { message = String(e); } catch (_) { message = 'The page script failed.'; } }
  return {failure: message};
}
)js";
// The `?.` makes this do nothing in a document where the page script has not defined its function,
// instead of raising an error that nobody would read.
constexpr const char* kCancelPickScript = "return await globalThis.brindlex?.({op:'cancelPick'})";

constexpr const char* kInvalidWebAddress = "Invalid web address.";
constexpr const char* kOpenElsewhere = "Open downloads and app links in your default browser.";
constexpr const char* kOpenFile = "Open this file in your default browser.";
constexpr const char* kStoppedResponding = "The page stopped responding. Reload to try again.";
constexpr const char* kBringIntoView = "Bring the page into view first.";
constexpr const char* kShareAgain = "Page changed. Share this tab again.";
constexpr const char* kTryAgain = "Page changed. Try again.";
constexpr const char* kCopyFailed = "Could not copy the page.";
constexpr const char* kSnapshotTooLarge = "Snapshot too large. Try a smaller window.";
constexpr const char* kTabLimit = "Close a tab to open another.";
constexpr const char* kTabClosed = "The tab was closed.";
constexpr const char* kBadCertificate = "Unacceptable TLS certificate";
// WebKit's own words for a port it refuses. Asked to load one, WebKitGTK commits about:blank
// and says nothing (a page's own link to one does nothing at all), so `go` checks first.
constexpr const char* kRestrictedPort = "Not allowed to use restricted network port";

// Items of WebKit's context menu that cannot work in a tab: new windows are never opened and
// downloads are always cancelled.
constexpr WebKitContextMenuAction kDeadMenuActions[] = {
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,  WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
};

// Ctrl stands for Command; of these keys, the first four give focus back to the interface.
constexpr std::string_view kShortcutKeys[] = {"l", "f", "t", "w", "r", "[", "]", "=", "+", "-", "0"};
// An index limit into `kShortcutKeys`, so the order of that table matters: "l", "f", "t" and "w"
// are at 0 to 3, while "r" at 4 leaves the focus in the page.
constexpr std::size_t kFocusKeys = 4;

class Page;

// The state all tabs share. The map owns the pages; the pointers to widgets own nothing. Its
// address must not change, because GObject weak pointers write null straight into `host` and
// `overlay`.
struct Module {
    std::map<std::string, std::shared_ptr<Page>, std::less<>> tabs;
    // Not an owner. `place` sets it after concealing the tab that was there before, so at most one
    // tab is visible; `conceal` and `close` clear it, so it does not outlive its page.
    Page* visible = nullptr;
    GtkWidget* host = nullptr;      // weak: cleared when the view goes
    GtkOverlay* overlay = nullptr;  // weak: the overlay whose placement signal is connected
    // Replaced by each action that arrives with a valid host. Messages sent later, from signals
    // and completions, therefore go to the callback of the latest action, not of the one that
    // started the work.
    BrowserCallback callback = nullptr;
};

Module& module() {
    static Module* m = new Module();  // main thread only; lives until the process ends
    return *m;
}

// Strings that are not valid UTF-8 make `dump` throw, which must not pass through the C signal
// handlers that call this. The text is a local, so the receiver has to copy what it wants to keep.
void send(const Message& message) {
    auto callback = module().callback;
    if (!callback) return;
    std::string text;
    try {
        text = message.dump();
    } catch (const std::exception&) {
        return;  // a value that cannot be written as JSON drops the whole message
    }
    callback(text.c_str());
}

// A missing member and one of another type both give the empty string, so callers test for empty
// only and never meet a JSON type error.
std::string text_member(const json& action, const char* key) {
    auto it = action.find(key);
    return it != action.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Integers and fractions both count, but a number written as a string, such as "12", gives no
// value. The caller chooses what stands in for it.
std::optional<double> number_member(const json& action, const char* key) {
    auto it = action.find(key);
    if (it == action.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::string lower_scheme(std::string_view uri) {
    auto colon = uri.find(':');
    std::string scheme(uri.substr(0, colon == std::string_view::npos ? 0 : colon));
    for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
    return scheme;
}

// A tab: its web view and what the tab knows about it. Results of tokened actions are answered
// exactly once: each is recorded under a serial when it starts and answered by whoever comes
// first (its completion, the end of the web process, or the tab's closing).
class Page : public std::enable_shared_from_this<Page> {
  public:
    Page(std::string tab, std::string scope, GRef<WebKitWebContext> context, std::string_view script);
    ~Page() { close(); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    const std::string& tab() const { return tab_; }
    const std::string& scope() const { return scope_; }
    const GRef<WebKitWebContext>& context() const { return context_; }
    WebKitWebView* view() const { return view_; }
    const Box& box() const { return box_; }

    void act(const std::string& op, const json& action, std::string_view text);
    void place(const json& action);
    void conceal();
    void close();
    void state();
    // Clearing `failed_` makes the next report use the view's own address and title: the error is
    // about something the page tried, while the page itself is still there.
    void set_error(std::string error) {
        error_ = std::move(error);
        failed_.clear();
        state();
    }
    // A load that failed: the tab keeps showing the address it could not open.
    void fail_load(std::string error, std::string address) {
        error_ = std::move(error);
        failed_ = std::move(address);
        state();
    }
    bool shown() const;

  private:
    // Travels as the user data of an asynchronous WebKit call, allocated with `new` and taken over
    // by a `unique_ptr` in the completion. The weak pointer lets a completion that comes after the
    // tab has gone notice it instead of touching a dead page.
    struct Call {
        std::weak_ptr<Page> page;
        std::uint64_t serial = 0;
        std::string op;
        std::string address;  // the address when a snapshot was taken
    };

    void connect_signals();
    void cancel_picker();
    void go(const json& action);
    void tokened(const std::string& op, const json& action, std::string_view text);
    void find(std::uint64_t serial, const json& action);
    void snapshot(std::uint64_t serial, const std::string& op, const json& action);
    void call_script(std::uint64_t serial, const std::string& op, std::string_view text);
    std::uint64_t begin(const json& action);
    void answer(std::uint64_t serial, json data, std::string error);
    void answer_all(const std::string& error);
    void close_confirm(bool confirmed);
    std::string uri() const {
        const char* uri = webkit_web_view_get_uri(view_);
        return uri ? uri : "";
    }

    static void on_state_idle_done(gpointer page);
    static gboolean on_state_idle(gpointer page);
    static void on_notify(GObject*, GParamSpec*, gpointer page);
    static void on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer page);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer page);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer page);
    static gboolean on_tls_errors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer page);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer page);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer page);
    // Returning null refuses the new view, so a page cannot open a window. Links meant for a new
    // window are reported by the policy handler instead.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
    // Every request is denied on the spot, whatever it asks for; TRUE tells WebKit that it has
    // been dealt with.
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer page);
    static void on_confirm_response(GtkDialog*, gint response, gpointer page);
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer page);
    static void on_found(WebKitFindController*, guint, gpointer page);
    static void on_not_found(WebKitFindController*, gpointer page);
    static void on_snapshot(GObject* source, GAsyncResult* result, gpointer call);
    static void on_script_done(GObject* source, GAsyncResult* result, gpointer call);

    std::string tab_;
    std::string scope_;
    std::string error_;
    std::string failed_;  // the address a failed load was for, while its error stands
    // Set first in `close` and never cleared. Completions, the idle report and `state` test it and
    // do nothing more once it is set.
    bool closing_ = false;
    // True from the moment a report is queued until it runs, so a burst of changes queues one
    // report and not one for each change.
    bool refreshing_ = false;
    bool picking_ = false;
    // The latest pick. If pick 4 is followed by pick 7, the completion of 4 must not clear
    // `picking_`, since 7 is still under way.
    std::uint64_t pick_serial_ = 0;
    GRef<WebKitWebContext> context_;
    WebKitWebView* view_ = nullptr;  // our own reference (sunk), released at close
    // Shared by the tab's snapshots and script calls, so that `close` can cancel them together.
    // Once cancelled it stays so, which suits a tab that is never opened again.
    Object<GCancellable> cancellable_{g_cancellable_new()};
    Box box_;
    std::uint64_t next_serial_ = 1;
    std::map<std::uint64_t, std::string> pending_;  // serial -> token
    std::deque<std::uint64_t> finds_;               // find signals carry no id: answered in order
    guint state_source_ = 0;
    // The text of the last report, compared as a whole. This works because the message keeps its
    // keys in the order they were written.
    std::string last_state_;
    GtkWidget* confirm_ = nullptr;
    WebKitScriptDialog* confirm_dialog_ = nullptr;
};

// Null for a view that is not a tab, such as the interface's own; `on_child_position` relies on
// that to leave other children alone. A linear search will do for at most 32 tabs.
Page* page_of_view(WebKitWebView* view) {
    for (auto& [id, page] : module().tabs)
        if (page->view() == view) return page.get();
    return nullptr;
}

void queue_host_redraw() {
    if (module().host) gtk_widget_queue_draw(module().host);
}

// A download in any tab is cancelled; its tab shows why.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // A download need not come from a view, so this can be null. The download is cancelled either
    // way; only the explanation needs a tab to show it.
    WebKitWebView* view = webkit_download_get_web_view(download);
    webkit_download_cancel(download);
    if (Page* page = view ? page_of_view(view) : nullptr) page->set_error(kOpenElsewhere);
}

// Called for the first tab of a scope. The context holds its own reference to the data manager, so
// ours is given back at once. Being ephemeral, the manager keeps cookies and other site data in
// memory only.
GRef<WebKitWebContext> make_tab_context() {
    auto* manager = webkit_website_data_manager_new_ephemeral();
    auto context = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager));
    g_object_unref(manager);
    // Has to come before the first view is made: WebKitGTK accepts this setting only while the
    // context has not yet started a web process.
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
    g_signal_connect(context.get(), "download-started", G_CALLBACK(on_download_started), nullptr);
    return context;
}

Page::Page(std::string tab, std::string scope, GRef<WebKitWebContext> context, std::string_view script)
    : tab_(std::move(tab)), scope_(std::move(scope)), context_(std::move(context)) {
    auto* settings = webkit_settings_new();
    g_object_set(settings, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
                 "enable-back-forward-navigation-gestures", TRUE, "enable-write-console-messages-to-stdout", FALSE,
                 nullptr);
    auto* content = webkit_user_content_manager_new();
    std::string source(script);
    // Injected into the top frame alone, before the document's own scripts run. The two null lists
    // mean that no address is singled out or left out, so each page the tab loads gets it.
    auto* user_script =
        webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    // The context can be given only at construction, hence `g_object_new` with properties. The
    // view takes its own references to the settings and the content manager, and ours are dropped
    // below.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings", settings,
                                         "user-content-manager", content, nullptr));
    // A new widget has a floating reference that the first container would take. Sinking it makes
    // it ours, so the view survives being taken out of one overlay and put into another.
    g_object_ref_sink(view_);
    g_object_unref(settings);
    g_object_unref(content);
    gtk_widget_set_can_focus(GTK_WIDGET(view_), TRUE);
    connect_signals();
}

// Handlers receive `this` as a bare pointer, on three objects: the view, its back-forward list and
// its find controller. `close` disconnects from these same three; a handler added on another
// object has to be disconnected there too, or it could run on a deleted page.
void Page::connect_signals() {
    GObject* view = G_OBJECT(view_);
    for (const char* name : {"notify::title", "notify::uri", "notify::is-loading", "notify::estimated-load-progress"})
        g_signal_connect(view, name, G_CALLBACK(on_notify), this);
    g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed", G_CALLBACK(on_history_changed), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), this);
    WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
    g_signal_connect(finder, "found-text", G_CALLBACK(on_found), this);
    g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(on_not_found), this);
}

// Being the visible tab is not enough: the widget must also be shown and sit in a container.
// Tokened actions, confirm dialogs and shortcut keys all depend on this test.
bool Page::shown() const {
    return module().visible == this && gtk_widget_get_visible(GTK_WIDGET(view_)) &&
           gtk_widget_get_parent(GTK_WIDGET(view_)) != nullptr;
}

// Only queues the report. The values are read when the idle callback runs, so title, address and
// progress changing together end up in one message. The default priority comes ahead of GTK's
// redraws, so a busy window does not hold reports back.
void Page::state() {
    if (closing_ || refreshing_) return;
    refreshing_ = true;
    state_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, on_state_idle, this, on_state_idle_done);
}

// Runs as the source's destroy notification, both after the idle callback has returned and when
// `close` removes a source that has not run yet.
void Page::on_state_idle_done(gpointer data) { static_cast<Page*>(data)->state_source_ = 0; }

gboolean Page::on_state_idle(gpointer data) {
    auto* page = static_cast<Page*>(data);
    // Cleared before the view is read, so a change that comes after this point queues a new report
    // and is not lost.
    page->refreshing_ = false;
    if (page->closing_) return G_SOURCE_REMOVE;
    WebKitWebView* view = page->view_;
    const char* title = webkit_web_view_get_title(view);
    // After a failed load WebKit shows about:blank, nothing, or the page before; the tab is the
    // address that failed, which has no title, so the user sees and can change what failed.
    bool failed = !page->error_.empty() && !page->failed_.empty();
    Message message = {
        {"type", "state"},
        {"id", page->tab_},
        {"title", failed ? std::string() : browser::cut_utf16(title ? title : "", 256)},
        {"url", failed ? page->failed_ : page->uri()},
        {"loading", webkit_web_view_is_loading(view) != FALSE},
        {"progress", webkit_web_view_get_estimated_load_progress(view)},
        {"back", webkit_web_view_can_go_back(view) != FALSE},
        {"forward", webkit_web_view_can_go_forward(view) != FALSE},
        {"error", page->error_},
    };
    // A report that says nothing new is not sent again.
    std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text == page->last_state_) return G_SOURCE_REMOVE;
    page->last_state_ = std::move(text);
    send(message);
    return G_SOURCE_REMOVE;
}

// Sends the request and waits for nothing: there is no callback and no token of its own. The token
// of the pick is not answered here but by the pick's own completion. Clearing the flag first makes
// a second call do nothing.
void Page::cancel_picker() {
    if (!picking_) return;
    picking_ = false;
    webkit_web_view_call_async_javascript_function(view_, kCancelPickScript, -1, nullptr, kPageWorld, nullptr, nullptr,
                                                   nullptr, nullptr);
}

// The tab stays in the table and its view stays in the overlay, so the page keeps its state and a
// later "layout" brings it back without a load.
void Page::conceal() {
    cancel_picker();
    gtk_widget_hide(GTK_WIDGET(view_));
    if (module().visible == this) module().visible = nullptr;
    queue_host_redraw();
}

// Ends the tab in a fixed order: stop reporting, settle the open dialog, answer what is pending,
// disconnect, then destroy the view. Both the "close" action and the destructor get here, so the
// second call has to return at once: the view is already released by then.
void Page::close() {
    if (closing_) return;
    closing_ = true;
    if (state_source_) g_source_remove(state_source_);
    // A script waiting in confirm() gets its answer, false, while the view still exists.
    close_confirm(false);
    // Completions that come in after this find `closing_` set or the page gone and send nothing.
    // That is why the tokens are answered on the next line and not left to them.
    g_cancellable_cancel(cancellable_.get());
    answer_all(kTabClosed);
    // Disconnected before the load is stopped, so that stopping and destroying the view cannot
    // call back into a page that is being taken apart.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view_), this);
    webkit_web_view_stop_loading(view_);
    if (module().visible == this) module().visible = nullptr;
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_))) {
        gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view_));
        queue_host_redraw();
    }
    gtk_widget_destroy(GTK_WIDGET(view_));  // ends the tab's web process
    g_object_unref(view_);
}

// Handles "layout", the only action that puts a tab on screen. Sides that are missing or not
// numbers count as 0. The box is relative to the host view and is clipped to its present size, so
// the interface has to send a new layout when that size changes.
void Page::place(const json& action) {
    auto& m = module();
    Box box{browser::round_half_away(number_member(action, "x").value_or(0)),
            browser::round_half_away(number_member(action, "y").value_or(0)),
            browser::round_half_away(number_member(action, "width").value_or(0)),
            browser::round_half_away(number_member(action, "height").value_or(0))};
    GtkAllocation host{};
    gtk_widget_get_allocation(m.host, &host);
    Box visible = browser::clip_box(box, host.width, host.height);
    // With nothing left to show inside the host, or no overlay to put the view in, the tab is
    // hidden instead of being placed with an empty box.
    if (visible.empty() || !m.overlay) {
        conceal();
        return;
    }
    // Goes through `conceal` and not just a hide, so the outgoing tab's picker is cancelled as
    // well.
    if (m.visible && m.visible != this) m.visible->conceal();
    GtkWidget* widget = GTK_WIDGET(view_);
    GtkWidget* parent = gtk_widget_get_parent(widget);
    // True at the first layout, when the view has no parent, and again if the interface has moved
    // to another overlay. Our own reference keeps the view alive between the removal and the
    // adding.
    if (parent != GTK_WIDGET(m.overlay)) {
        if (parent) gtk_container_remove(GTK_CONTAINER(parent), widget);
        gtk_overlay_add_overlay(m.overlay, widget);
    }
    // Stored before the resize is queued, because the overlay reads it through `on_child_position`
    // when it next allocates its children.
    box_ = visible;
    gtk_widget_show(widget);
    gtk_widget_queue_resize(widget);
    // The area a tab leaves keeps stale pixels unless the host draws again.
    queue_host_redraw();
    m.visible = this;
}

// Loading does not place the tab: a new one loads out of sight until its first "layout". The two
// refusals happen before WebKit is asked, so the page already there stays loaded. WebKit gets the
// text as it was sent, not the parsed address.
void Page::go(const json& action) {
    std::string url = text_member(action, "url");
    auto address = browser::check_web_address(url).address;
    if (!address) return set_error(kInvalidWebAddress);
    if (browser::is_restricted_port(address->port)) return fail_load(kRestrictedPort, url);
    webkit_web_view_load_uri(view_, url.c_str());
}

void Page::act(const std::string& op, const json& action, std::string_view text) {
    if (op == "close") {
        // Erasing the table's entry can drop the last reference to this object, so one is held
        // until `close` is done. Erasing first also means that a receiver called from `close` no
        // longer finds the tab.
        auto owned = shared_from_this();
        module().tabs.erase(tab_);
        close();
    } else if (op == "hide") {
        conceal();
    } else if (op == "cancelPick") {
        cancel_picker();
    } else if (op == "layout") {
        place(action);
    } else if (op == "go") {
        go(action);
    } else if (op == "back") {
        webkit_web_view_go_back(view_);
    } else if (op == "forward") {
        webkit_web_view_go_forward(view_);
    } else if (op == "stop") {
        webkit_web_view_stop_loading(view_);
    } else if (op == "reload") {
        // Cleared here without waiting for the load to start, so the old error leaves the
        // interface at once; `state` then queues the report that says so.
        error_.clear();
        failed_.clear();
        webkit_web_view_reload(view_);
        state();
    } else if (op == "zoom") {
        webkit_web_view_set_zoom_level(view_, browser::clamp_zoom(number_member(action, "zoom")));
    } else {
        // Any other name counts as an action with a token, unknown ones included: they get an
        // answer too, from the checks in `tokened` or from the page script.
        tokened(op, action, text);
    }
}

// Called before any check, so that refusals go through `answer` as well. Serials are never used
// twice within a tab, which keeps two actions apart even if they carry the same token. An action
// without a token is answered with an empty one.
std::uint64_t Page::begin(const json& action) {
    std::uint64_t serial = next_serial_++;
    pending_.emplace(serial, text_member(action, "token"));
    return serial;
}

// A serial that is no longer pending has been answered already and is passed over; this is what
// keeps it to one answer for each action. The entry is erased before sending, so a receiver that
// calls back in cannot cause a second answer.
void Page::answer(std::uint64_t serial, json data, std::string error) {
    auto it = pending_.find(serial);
    if (it == pending_.end()) return;
    Message message = {{"type", "result"},
                       {"id", tab_},
                       {"token", it->second},
                       {"data", std::move(data)},
                       {"error", std::move(error)}};
    pending_.erase(it);
    send(message);
}

// The find queue is emptied first, so a late find signal has no serial to take. The loop fetches
// the first entry anew each time, because `answer` erases it and the receiver may change the
// table.
void Page::answer_all(const std::string& error) {
    finds_.clear();
    while (!pending_.empty()) answer(pending_.begin()->first, nullptr, error);
    picking_ = false;
}

void Page::tokened(const std::string& op, const json& action, std::string_view text) {
    std::uint64_t serial = begin(action);
    // A tab that is hidden or stands at something like about:blank is refused here, so the three
    // paths below can count on a visible web page when they start.
    if (!shown() || !browser::is_web_address(uri())) return answer(serial, nullptr, kBringIntoView);
    if (op == "find") return find(serial, action);
    if (op == "copy" || op == "screenshot") return snapshot(serial, op, action);
    call_script(serial, op, text);
}

// Matching ignores case and wraps around at the end of the page; a "reverse" that is exactly true
// searches backwards. The result is true or false, and it comes later from one of the two find
// signals.
void Page::find(std::uint64_t serial, const json& action) {
    WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
    std::string query = text_member(action, "query");
    if (query.empty()) {
        // An empty search gives no signal: clear the highlights and answer at once.
        webkit_find_controller_search_finish(finder);
        return answer(serial, false, "");
    }
    guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    auto reverse = action.find("reverse");
    if (reverse != action.end() && reverse->is_boolean() && reverse->get<bool>())
        options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    // Queued before the search starts, so its signal finds it. With serials 5 and 6 waiting, the
    // first signal answers 5 and the second 6, whichever of the two signals it is.
    finds_.push_back(serial);
    webkit_find_controller_search(finder, query.c_str(), options, 1000);
}

void Page::on_found(WebKitFindController*, guint, gpointer data) {
    auto* page = static_cast<Page*>(data);
    // A signal with no search waiting for it, for example after `answer_all` has emptied the
    // queue, is ignored.
    if (page->finds_.empty()) return;
    auto serial = page->finds_.front();
    page->finds_.pop_front();
    page->answer(serial, true, "");
}

void Page::on_not_found(WebKitFindController*, gpointer data) {
    auto* page = static_cast<Page*>(data);
    if (page->finds_.empty()) return;
    auto serial = page->finds_.front();
    page->finds_.pop_front();
    page->answer(serial, false, "");
}

void Page::snapshot(std::uint64_t serial, const std::string& op, const json& action) {
    std::string origin = text_member(action, "origin");
    // An "origin" in the action ties the snapshot to the site the user agreed to share. If the tab
    // has moved elsewhere, or is loading and may be about to, the picture is refused. Without an
    // origin this check is skipped.
    if (!origin.empty() && (!browser::same_web_origin(uri(), origin) || webkit_web_view_is_loading(view_)))
        return answer(serial, nullptr, kShareAgain);
    auto* call = new Call{weak_from_this(), serial, op, uri()};
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 cancellable_.get(), on_snapshot, call);
}

// The snapshot is in device pixels (twice the view's size under a scale of 2): the image is
// scaled to the view's width in CSS pixels, at most 1,100.
Object<GdkPixbuf> scaled_image(cairo_surface_t* surface, long view_width) {
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    // Cairo reports a size of 0 for a surface that is not an image surface, so this also stops
    // those before the conversion.
    if (width <= 0 || height <= 0) return nullptr;
    Object<GdkPixbuf> image(gdk_pixbuf_get_from_surface(surface, 0, 0, width, height));
    if (!image) return nullptr;
    // At least 1 and at most 1,100. A view 1,400 wide under a scale of 2 gives a surface of 2,800
    // × 1,600: the target is 1,100 wide and 1600 × 1100 / 2800 + 0.5 = 629 high.
    long target = std::min(std::max(view_width, 1L), kMaxSnapshotWidth);
    if (target == width) return image;
    int target_height = std::max(1, static_cast<int>(static_cast<double>(height) * target / width + 0.5));
    return Object<GdkPixbuf>(
        gdk_pixbuf_scale_simple(image.get(), static_cast<int>(target), target_height, GDK_INTERP_BILINEAR));
}

// Time has passed since the request, so the state of the tab is tested again before the picture is
// used. "copy" answers true or false and leaves the image on the clipboard; "screenshot" answers
// with the JPEG as base64 text.
void Page::on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* raw_error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw_error);
    ErrorPtr error(raw_error);
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owned(surface, cairo_surface_destroy);
    auto page = call->page.lock();
    // The serial may have been answered meanwhile, for instance because the web process ended.
    // Then the picture is dropped, and a "copy" leaves the clipboard untouched.
    if (!page || page->closing_ || !page->pending_.count(call->serial)) return;
    // The picture counts only if the tab is still visible, idle and at the address noted when it
    // was requested. Otherwise it might show a page other than the one the action was meant for.
    if (!surface || !page->shown() || webkit_web_view_is_loading(page->view_) || page->uri() != call->address)
        return page->answer(call->serial, nullptr, error ? error->message : kTryAgain);

    GtkAllocation allocation{};
    gtk_widget_get_allocation(GTK_WIDGET(page->view_), &allocation);
    auto image = scaled_image(surface, allocation.width);
    if (call->op == "copy") {
        if (!image) return page->answer(call->serial, false, kCopyFailed);
        GtkClipboard* clipboard =
            gtk_clipboard_get_for_display(gtk_widget_get_display(GTK_WIDGET(page->view_)), GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_image(clipboard, image.get());
        return page->answer(call->serial, true, "");
    }
    gchar* jpeg = nullptr;
    gsize size = 0;
    if (!image || !gdk_pixbuf_save_to_buffer(image.get(), &jpeg, &size, "jpeg", nullptr, "quality", "75", nullptr))
        return page->answer(call->serial, nullptr, kTryAgain);
    Chars owned_jpeg(jpeg);
    if (size < 1 || size > kMaxJpegBytes) return page->answer(call->serial, nullptr, kSnapshotTooLarge);
    // Plain base64 without a "data:" prefix; the receiver has to know that it is a JPEG.
    Chars text(g_base64_encode(reinterpret_cast<const guchar*>(jpeg), size));
    page->answer(call->serial, text.get(), "");
}

void Page::call_script(std::uint64_t serial, const std::string& op, std::string_view text) {
    if (op == "pick") {
        picking_ = true;
        pick_serial_ = serial;
    }
    // The view of the action need not end in a zero byte, which the GVariant string below needs.
    std::string action_text(text);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // The key becomes the name of a variable inside the called function, so it must stay the same
    // as the `actionText` that `kCallScript` reads.
    g_variant_builder_add(&builder, "{sv}", "actionText", g_variant_new_string(action_text.c_str()));
    auto* call = new Call{weak_from_this(), serial, op, {}};
    webkit_web_view_call_async_javascript_function(view_, kCallScript, -1, g_variant_builder_end(&builder), kPageWorld,
                                                   nullptr, cancellable_.get(), on_script_done, call);
}

void Page::on_script_done(GObject* source, GAsyncResult* result, gpointer user_data) {
    std::unique_ptr<Call> call(static_cast<Call*>(user_data));
    GError* raw_error = nullptr;
    JSCValue* raw_value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw_error);
    ErrorPtr error(raw_error);
    Object<JSCValue> value(raw_value);
    auto page = call->page.lock();
    if (!page || page->closing_) return;
    // Done before the test for a pending serial, so the flag follows the script itself and not its
    // answer. Only the latest pick may clear it.
    if (call->op == "pick" && page->pick_serial_ == call->serial) page->picking_ = false;
    if (!page->pending_.count(call->serial)) return;
    if (!value) return page->answer(call->serial, nullptr, error ? error->message : "The page script failed.");

    json data = nullptr;
    // A value with no JSON form, or text that does not parse, is answered as null data without an
    // error.
    if (Chars text{jsc_value_to_json(value.get(), 0)}) {
        data = json::parse(text.get(), nullptr, false);
        if (data.is_discarded()) data = nullptr;
    }
    // The page script uses this member to report a failure, so an ordinary result must not be an
    // object that has a member of that name.
    if (data.is_object() && data.contains("failure")) {
        const json& failure = data["failure"];
        return page->answer(call->serial, nullptr, failure.is_string() ? failure.get<std::string>() : "");
    }
    page->answer(call->serial, std::move(data), "");
}

void Page::on_notify(GObject*, GParamSpec*, gpointer page) { static_cast<Page*>(page)->state(); }

void Page::on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer page) {
    static_cast<Page*>(page)->state();
}

// An error stands until the next load begins, whoever starts it. The later stages need nothing
// here, because the property signals report address, progress and the end of loading.
void Page::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* page = static_cast<Page*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        page->error_.clear();
        page->failed_.clear();
        page->state();
    }
}

gboolean Page::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
    auto* page = static_cast<Page*>(data);
    // Both cases follow from a decision and not from a fault: the load was stopped or replaced, or
    // the policy handler refused it. Reporting them would overwrite the clearer message that
    // handler has just set.
    bool cancelled =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (!cancelled) page->fail_load(error && error->message ? error->message : "", failing_uri ? failing_uri : "");
    return TRUE;  // the interface shows its own error page, not WebKit's
}

// A certificate is never excepted: the load ends with the same error WebKit would give.
gboolean Page::on_tls_errors(WebKitWebView*, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags,
                             gpointer data) {
    static_cast<Page*>(data)->fail_load(kBadCertificate, failing_uri ? failing_uri : "");
    return TRUE;
}

void Page::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* page = static_cast<Page*>(data);
    // Nothing more will come from the dead process, so the waiting actions are answered now.
    // Completions that still arrive find their serial gone.
    page->answer_all(kStoppedResponding);
    page->set_error(kStoppedResponding);
}

// Navigation actions in WebKitGTK 4.1 carry no main-frame flag: sub-frame schemes are allowed
// here and the main frame is checked on its response instead.
gboolean Page::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
    auto* page = static_cast<Page*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            std::string uri = raw ? raw : "";
            std::string scheme = lower_scheme(uri);
            // "about", "data" and "blob" are let through for the sake of frames. A main frame that
            // goes to one is stopped at its response, where only web addresses pass. An app link
            // such as "mailto:" matches none of these and is refused.
            if (browser::is_web_address(uri) || scheme == "about" || scheme == "data" || scheme == "blob") {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            webkit_policy_decision_ignore(decision);
            // Only what the user asked for explains itself; a frame's app link is refused quietly.
            auto kind = webkit_navigation_action_get_navigation_type(action);
            if (kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                webkit_navigation_action_is_user_gesture(action))
                page->set_error(kOpenElsewhere);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            std::string uri = raw ? raw : "";
            // Refused in every case: WebKit opens nothing. A link clicked in the visible tab is
            // passed on as a request, and the interface decides whether to open a tab. A window
            // that a script opens by itself is dropped without a message.
            webkit_policy_decision_ignore(decision);
            if (browser::is_web_address(uri) &&
                webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                module().visible == page)
                send(Message{{"type", "newTab"}, {"id", page->tab_}, {"url", uri}});
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            // Frames and resources inside a page load without further checks; the rules below are
            // for the document the tab itself shows.
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            const char* raw = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
            // The document must have a web address and a type WebKit can display. An archive fails
            // on its type and would become a download, so it is refused with an explanation.
            if (browser::is_web_address(raw ? raw : "") &&
                webkit_response_policy_decision_is_mime_type_supported(response)) {
                webkit_policy_decision_use(decision);
                return TRUE;
            }
            // Ignoring ends the load with a policy error, which `on_load_failed` passes over, so
            // the message set on the next line stays.
            webkit_policy_decision_ignore(decision);
            page->set_error(kOpenFile);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// Is a modal dialog already open over the window?
bool window_has_dialog(GtkWindow* window) {
    // The caller owns this list but not the windows in it, so only the list is freed at the end.
    GList* list = gtk_window_list_toplevels();
    bool found = false;
    for (GList* item = list; item; item = item->next) {
        auto* other = GTK_WINDOW(item->data);
        if (other != window && gtk_window_get_transient_for(other) == window && gtk_window_get_modal(other) &&
            gtk_widget_get_visible(GTK_WIDGET(other)))
            found = true;
    }
    g_list_free(list);
    return found;
}

// Runs before WebKit shows its menu: the items a tab cannot carry out are taken out.
gboolean Page::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Collected first and removed afterwards, because removing an item while walking the menu's
    // own list would break the walk.
    std::vector<WebKitContextMenuItem*> dead;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        auto action = webkit_context_menu_item_get_stock_action(entry);
        if (std::find(std::begin(kDeadMenuActions), std::end(kDeadMenuActions), action) != std::end(kDeadMenuActions))
            dead.push_back(entry);
    }
    for (auto* entry : dead) webkit_context_menu_remove(menu, entry);
    return FALSE;  // WebKit shows what is left
}

// Returning TRUE for each kind keeps WebKit from showing its own dialog. Alerts go to the
// interface, confirms get a GTK dialog that is answered later, and the others are settled at once.
gboolean Page::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* page = static_cast<Page*>(data);
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            // An alert from a tab in the background is dropped, not kept for later; its script
            // goes on as if it had been dismissed.
            if (module().visible == page) {
                const char* text = webkit_script_dialog_get_message(dialog);
                send(Message{
                    {"type", "alert"}, {"id", page->tab_}, {"message", browser::cut_utf16(text ? text : "", 300)}});
            }
            return TRUE;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
            // Set before any of the early returns, so a confirm that cannot be shown reads as
            // "Cancel" to the page.
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
            GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(page->view_));
            std::string host = browser::web_host(page->uri());
            // One confirm for each tab, and none over a window that already has a modal dialog, so
            // pages cannot stack them. Without a host there would be no name to put in the title,
            // so that is refused as well.
            if (!page->shown() || page->confirm_ || !GTK_IS_WINDOW(top) || !gtk_widget_is_toplevel(top) ||
                window_has_dialog(GTK_WINDOW(top)) || host.empty())
                return TRUE;
            const char* text = webkit_script_dialog_get_message(dialog);
            std::string title = host + " asks";
            GtkWidget* confirm = gtk_message_dialog_new(
                GTK_WINDOW(top), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", title.c_str());
            gtk_window_set_title(GTK_WINDOW(confirm), title.c_str());
            // The page's text is passed as an argument to "%s", so a percent sign in it is printed
            // and not read as a format. It is cut at 1,024 UTF-16 units to keep the dialog within
            // bounds.
            gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(confirm), "%s",
                                                     browser::cut_utf16(text ? text : "", 1024).c_str());
            gtk_dialog_add_button(GTK_DIALOG(confirm), "Cancel", GTK_RESPONSE_CANCEL);
            gtk_dialog_add_button(GTK_DIALOG(confirm), "OK", GTK_RESPONSE_OK);
            // Pressing Enter without choosing cancels, so a page cannot win agreement from someone
            // who is typing when the dialog appears.
            gtk_dialog_set_default_response(GTK_DIALOG(confirm), GTK_RESPONSE_CANCEL);
            page->confirm_ = confirm;
            // The extra reference keeps the script's question open after this handler returns. The
            // page waits, while the main loop and the other tabs go on, until `close_confirm`
            // answers.
            page->confirm_dialog_ = webkit_script_dialog_ref(dialog);
            g_signal_connect(confirm, "response", G_CALLBACK(on_confirm_response), page);
            gtk_widget_show(confirm);
            return TRUE;
        }
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            return TRUE;  // answered null: the page controls the dialog's texts
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);  // the page may always go
            return TRUE;
    }
    return TRUE;
}

void Page::on_confirm_response(GtkDialog*, gint response, gpointer data) {
    // Only the OK button counts as yes. Cancel, Escape and closing the dialog's window all come as
    // other responses.
    static_cast<Page*>(data)->close_confirm(response == GTK_RESPONSE_OK);
}

// Settles the open question, if there is one, from the user's response or from the closing of the
// tab. The members are emptied first, so a second call has nothing to do. The answer has to be set
// before the script dialog is closed, since closing lets the page's script go on with it.
void Page::close_confirm(bool confirmed) {
    if (!confirm_) return;
    GtkWidget* confirm = std::exchange(confirm_, nullptr);
    WebKitScriptDialog* dialog = std::exchange(confirm_dialog_, nullptr);
    g_signal_handlers_disconnect_by_data(confirm, this);
    webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
    gtk_widget_destroy(confirm);
}

// Runs before WebKit sees the key, only while focus is inside this tab's view.
gboolean Page::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* page = static_cast<Page*>(data);
    // FALSE passes the key on to the page; TRUE at the end keeps a handled shortcut away from it.
    if (!(event->state & GDK_CONTROL_MASK) || !page->shown()) return FALSE;
    // Lowered first, so Ctrl+Shift+L and Ctrl+L both match "l". Keys without a character, such as
    // the arrows, give 0 and are left to the page, and so is anything outside ASCII, which would
    // not fit in the single char below.
    gunichar character = gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval));
    if (character == 0 || character > 0x7f) return FALSE;
    std::string key(1, static_cast<char>(character));
    const auto* row = std::find(std::begin(kShortcutKeys), std::end(kShortcutKeys), key);
    if (row == std::end(kShortcutKeys)) return FALSE;
    GtkWidget* host = module().host;
    // Ctrl+T is at index 2 and moves the focus to the interface, so what is typed next goes there;
    // Ctrl+R is at 4 and leaves it in the page. The focus moves only when both views are in the
    // same window.
    if (static_cast<std::size_t>(row - std::begin(kShortcutKeys)) < kFocusKeys && host &&
        gtk_widget_get_toplevel(host) == gtk_widget_get_toplevel(widget))
        gtk_widget_grab_focus(host);
    send(Message{{"type", "key"}, {"id", page->tab_}, {"key", key}});
    return TRUE;
}

// The overlay asks where each child goes: tabs at their box, everything else as GTK decides.
gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
    Page* page = WEBKIT_IS_WEB_VIEW(widget) ? page_of_view(WEBKIT_WEB_VIEW(widget)) : nullptr;
    // FALSE leaves the placing to GTK. That covers children that are not tabs and a tab that has
    // not been given a box yet.
    if (!page || page->box().empty()) return FALSE;
    allocation->x = static_cast<int>(page->box().x);
    allocation->y = static_cast<int>(page->box().y);
    allocation->width = static_cast<int>(page->box().width);
    allocation->height = static_cast<int>(page->box().height);
    return TRUE;
}

// Called with each action, so it has to cost nothing when host and overlay are unchanged. The weak
// pointer to the old widget is removed before the member is set again; otherwise the end of that
// widget would clear the pointer to the new one.
void remember_host(GtkWidget* host) {
    auto& m = module();
    if (m.host != host) {
        if (m.host) g_object_remove_weak_pointer(G_OBJECT(m.host), reinterpret_cast<gpointer*>(&m.host));
        m.host = host;
        g_object_add_weak_pointer(G_OBJECT(host), reinterpret_cast<gpointer*>(&m.host));
    }
    GtkWidget* parent = gtk_widget_get_parent(host);
    auto* overlay = parent && GTK_IS_OVERLAY(parent) ? GTK_OVERLAY(parent) : nullptr;
    // The comparison keeps the signal at one connection for an overlay in use; without it each
    // action would add another handler.
    if (overlay && overlay != m.overlay) {
        if (m.overlay) g_object_remove_weak_pointer(G_OBJECT(m.overlay), reinterpret_cast<gpointer*>(&m.overlay));
        m.overlay = overlay;
        g_object_add_weak_pointer(G_OBJECT(overlay), reinterpret_cast<gpointer*>(&m.overlay));
        g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_child_position), nullptr);
    }
}

void close_all() {
    // The table is moved out first, so a receiver called while the tabs close sees no tabs, and
    // whatever it does to the table cannot disturb this loop. The pages are released when the
    // local map goes.
    auto tabs = std::move(module().tabs);
    module().tabs.clear();
    for (auto& [id, page] : tabs) page->close();
}

// Tabs of the same scope share cookies and other site data through one context; an action without
// a scope joins the tabs whose scope is empty. Only open tabs are searched, so once the last tab
// of a scope has closed, the next one starts with a new context and none of the old data.
std::shared_ptr<Page> create_page(const std::string& id, const json& action, std::string_view script) {
    std::string scope = text_member(action, "scope");
    GRef<WebKitWebContext> context;
    for (auto& [other_id, other] : module().tabs)
        if (other->scope() == scope) context = other->context();
    if (!context) context = make_tab_context();
    auto page = std::make_shared<Page>(id, scope, std::move(context), script);
    module().tabs.emplace(id, page);
    return page;
}

}  // namespace

HostView* window_host_view(std::string_view label) {
    if (label != "main") return nullptr;
    return reinterpret_cast<HostView*>(shell_detail::state().view);
}

std::size_t browser_tab_count() { return module().tabs.size(); }

void brindlex_browser(HostView* host, std::string_view action_text, std::string_view page_script,
                      BrowserCallback callback) {
    auto* widget = reinterpret_cast<GtkWidget*>(host);
    if (!widget || !GTK_IS_WIDGET(widget)) return;
    auto& m = module();
    m.callback = callback;
    remember_host(widget);

    // Parsing does not throw: bad text gives a discarded value, which is not an object and is
    // replaced by an empty one. Its op and id are then empty strings.
    json action = json::parse(action_text, nullptr, false);
    if (!action.is_object()) action = json::object();
    std::string op = text_member(action, "op");
    std::string id = text_member(action, "id");
    if (op == "reset") return close_all();

    std::shared_ptr<Page> page;
    // The copied pointer keeps the page alive through `act`, even if the receiver closes the tab
    // from inside a message.
    if (auto found = m.tabs.find(id); found != m.tabs.end()) page = found->second;
    if (!page) {
        // Only these two actions may make a tab. Others for an unknown id, such as one that
        // arrives just after a close, are dropped without a message, even when they carry a token.
        if (op != "go" && op != "layout") return;
        if (m.tabs.size() >= kMaxTabs) {
            send(Message{{"type", "alert"}, {"id", id}, {"message", kTabLimit}});
            return;
        }
        page = create_page(id, action, page_script);
    }
    // The original text goes along with the parsed form, so the page script gets the action as it
    // was sent, with members this code does not know.
    page->act(op, action, action_text);
}

}  // namespace brindlex::platform
