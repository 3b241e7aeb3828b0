// Files dragged onto the window from outside become shell://drag-drop events with absolute
// paths and the position in the view; drags that start inside the page (text, sortable lists)
// stay the web view's own.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/events.h"
#include "platform/shell/shell_state_linux.h"

namespace brindlex::platform::shell_detail {
namespace {

// Turns GTK's drag signals on the web view into a sequence of enter, over, leave and drop events.
// The first motion of an outside file drag asks for its URI list, and the reply, which arrives
// through a separate signal, stores the paths and reports the entry; later motions reuse them. A
// drop asks for the list again and is reported when that reply comes. The handlers share one state
// object, whose waiting phase tells the reply handler which event to send.
enum class Phase { None, Enter, Drop };

struct DropState {
    bool inside = false;          // an outside drag with files is over the view
    Phase waiting = Phase::None;  // data requested for this phase
    std::vector<std::string> paths;
    int x = 0;
    int y = 0;
    guint leave_source = 0;  // GTK sends leave right before drop: leave is decided one turn later
};

// Allocated once and never freed, so no static destructor runs on it at exit. The signal handlers
// and the idle callback run in GTK's main loop, so it needs no lock.
DropState& drop() {
    static DropState* d = new DropState();
    return *d;
}

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_files(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context)) return false;  // started inside this application
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
    return false;
}

void emit_drag(const char* type) {
    auto& d = drop();
    nlohmann::json payload = {{"type", type}, {"paths", d.paths}, {"position", {{"x", d.x}, {"y", d.y}}}};
    // File names on Linux need not be UTF-8, and dump() throws on invalid bytes by default; here
    // they become U+FFFD.
    emit_event("shell://drag-drop", payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::vector<std::string> paths_from(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** at = uris; at && *at; ++at) {
        gchar* path = g_filename_from_uri(*at, nullptr, nullptr);
        if (path && g_path_is_absolute(path)) paths.emplace_back(path);
        g_free(path);
    }
    g_strfreev(uris);
    return paths;
}

void cancel_leave() {
    auto& d = drop();
    // The id is zeroed here and when the callback runs, so a source that has already gone is never
    // removed a second time.
    if (d.leave_source) g_source_remove(d.leave_source), d.leave_source = 0;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
    if (!offers_files(context)) return FALSE;
    auto& d = drop();
    cancel_leave();
    d.x = x;
    d.y = y;
    if (!d.inside) {
        d.inside = true;
        d.paths.clear();
        d.waiting = Phase::Enter;
        gtk_drag_get_data(widget, context, uri_list(), time);
    } else if (d.waiting == Phase::None) {
        // Skipped while the first reply is pending: the page gets no "over" before "enter", and
        // "enter" carries the latest position.
        emit_drag("over");
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer) {
    if (!offers_files(context) || !drop().inside) return;
    cancel_leave();
    drop().leave_source = g_idle_add(
        +[](gpointer) -> gboolean {
            auto& d = drop();
            d.leave_source = 0;
            if (d.inside && d.waiting != Phase::Drop) {
                d.inside = false;
                // A reply to the entry's request that arrives after this is ignored by on_data.
                d.waiting = Phase::None;
                emit_drag("leave");
            }
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
    if (!offers_files(context)) return FALSE;
    auto& d = drop();
    cancel_leave();
    d.x = x;
    d.y = y;
    d.waiting = Phase::Drop;
    gtk_drag_get_data(widget, context, uri_list(), time);
    return TRUE;
}

void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time, gpointer) {
    auto& d = drop();
    if (!offers_files(context) || d.waiting == Phase::None) return;
    // Stops the web view's own handler from also processing data requested here; with no request
    // pending, the early return above lets it through.
    g_signal_stop_emission_by_name(state().view, "drag-data-received");
    d.paths = paths_from(data);
    Phase phase = d.waiting;
    d.waiting = Phase::None;
    if (phase == Phase::Enter) {
        emit_drag("enter");
    } else {
        emit_drag("drop");
        d.inside = false;
        // Returning TRUE from on_drop obliges us to finish the drag; the FALSE tells the source
        // not to delete its data.
        gtk_drag_finish(context, TRUE, FALSE, time);
    }
}

}  // namespace

// These handlers run before the web view's built-in ones, so FALSE from motion or drop hands a
// drag on to the view and TRUE keeps it here.
void install_drop_handling(WebKitWebView* view) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), nullptr);
}

}  // namespace brindlex::platform::shell_detail
