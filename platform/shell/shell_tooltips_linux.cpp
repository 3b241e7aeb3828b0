// The main view's tooltip. The desktop draws it (GTK's tooltip window), but its text is the one
// the page names for the titled element under the pointer, never WebKit's own: WebKit reports
// a title only when the pointer moves onto a new text, so it cannot hold a tooltip back while a
// menu is open, nor follow a title that changes under a resting pointer. The page knows both.
// A press or key in the view ends the tooltip at once, before the page has seen the event.
#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "platform/shell/shell_state_linux.h"

namespace brindlex::platform::shell_detail {
namespace {

// The tooltip window carries its text as its title too, so that window tools (and the window
// tests) can read what it says.
void name_tooltip_windows(const char* text) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at; at = at->next) {
        if (std::strcmp(G_OBJECT_TYPE_NAME(at->data), "GtkTooltipWindow") == 0)
            gtk_window_set_title(GTK_WINDOW(at->data), text);
    }
    g_list_free(windows);
}

// Runs before WebKit's own handler, which never gets to answer.
gboolean on_query_tooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip* tooltip, gpointer) {
    const std::string& text = state().tooltip_text;
    if (text.empty()) {
        g_signal_stop_emission_by_name(widget, "query-tooltip");
        return FALSE;
    }
    gtk_tooltip_set_text(tooltip, text.c_str());
    name_tooltip_windows(text.c_str());
    return TRUE;
}

// WebKit switches the view's tooltip on and off as its own hover text comes and goes; the
// page's text decides instead.
void on_has_tooltip(GObject* object, GParamSpec*, gpointer) {
    gboolean wanted = state().tooltip_text.empty() ? FALSE : TRUE;
    if (gtk_widget_get_has_tooltip(GTK_WIDGET(object)) != wanted)
        gtk_widget_set_has_tooltip(GTK_WIDGET(object), wanted);
}

}  // namespace

void install_tooltips(WebKitWebView* view) {
    gtk_widget_set_has_tooltip(GTK_WIDGET(view), FALSE);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);
    g_signal_connect(view, "notify::has-tooltip", G_CALLBACK(on_has_tooltip), nullptr);
}

void set_tooltip(std::string text) {
    auto& s = state();
    if (text == s.tooltip_text) return;
    s.tooltip_text = std::move(text);
    if (!s.view) return;
    gtk_widget_set_has_tooltip(GTK_WIDGET(s.view), s.tooltip_text.empty() ? FALSE : TRUE);
    // Shows, hides or rewrites a tooltip that stands now (or starts the desktop's wait for one).
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(s.view));
}

}  // namespace brindlex::platform::shell_detail
