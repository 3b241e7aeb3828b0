// The application menu as GTK sees it: one GAction per item, a GMenu for desktops that draw the
// menu bar themselves and for the window's own menu button where they draw none, and the
// accelerators (Ctrl+, and Ctrl+Q) that work on every desktop.
// Editing items go to the web view's editing commands; Hide Others has no GTK counterpart. The
// editing items show the keys the web view itself answers (Ctrl+Z, Ctrl+C, ...), which stay the
// web view's: the page, an editor or a terminal in it decides what they do there.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/shell/shell_state_linux.h"

namespace brindlex::platform::shell_detail {
namespace {

struct PredefinedRow {
    Predefined which;
    const char* action;  // "" when the platform has nothing for it
    const char* title;
    void (*run)();
    const char* shown_key = nullptr;  // the web view's own key for it, shown beside the title
};

void with_window(void (*f)(GtkWindow*)) {
    if (state().window) f(state().window);
}
void edit(const char* command) {
    if (state().view) webkit_web_view_execute_editing_command(state().view, command);
}

const PredefinedRow kPredefined[] = {
    {Predefined::About, "about", "About Brindlex",
     [] { gtk_show_about_dialog(state().window, "program-name", config::kProductName, nullptr); }},
    {Predefined::Hide, "hide", "Hide Brindlex", [] { with_window(gtk_window_iconify); }},
    {Predefined::HideOthers, "", "Hide Others", nullptr},
    {Predefined::ShowAll, "show-all", "Show All", [] { with_window(gtk_window_present); }},
    {Predefined::Undo, "undo", "Undo", [] { edit(WEBKIT_EDITING_COMMAND_UNDO); }, "<Primary>z"},
    {Predefined::Redo, "redo", "Redo", [] { edit(WEBKIT_EDITING_COMMAND_REDO); }, "<Primary><Shift>z"},
    {Predefined::Cut, "cut", "Cut", [] { edit(WEBKIT_EDITING_COMMAND_CUT); }, "<Primary>x"},
    {Predefined::Copy, "copy", "Copy", [] { edit(WEBKIT_EDITING_COMMAND_COPY); }, "<Primary>c"},
    {Predefined::Paste, "paste", "Paste", [] { edit(WEBKIT_EDITING_COMMAND_PASTE); }, "<Primary>v"},
    {Predefined::SelectAll, "select-all", "Select All", [] { edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); }, "<Primary>a"},
    {Predefined::ToggleFullScreen, "toggle-fullscreen", "Toggle Full Screen",
     [] {
         auto* w = state().window;
         if (!w) return;
         GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
         bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
         full ? gtk_window_unfullscreen(w) : gtk_window_fullscreen(w);
     }},
    {Predefined::Minimize, "minimize", "Minimize", [] { with_window(gtk_window_iconify); }},
    {Predefined::Zoom, "zoom", "Zoom",
     [] {
         auto* w = state().window;
         if (w) gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
     }},
};

const PredefinedRow* predefined_row(Predefined which) {
    for (const auto& row : kPredefined)
        if (row.which == which) return &row;
    return nullptr;
}

// "CmdOrCtrl+," → "<Primary>comma": modifiers by table, then the key's GDK name.
struct KeyName {
    std::string_view text;
    const char* gdk;
};
const KeyName kModifiers[] = {
    {"CmdOrCtrl", "<Primary>"}, {"Ctrl", "<Control>"}, {"Shift", "<Shift>"}, {"Alt", "<Alt>"}};
const KeyName kKeys[] = {{",", "comma"}, {".", "period"}, {"/", "slash"}, {"=", "equal"}, {"-", "minus"}};

std::string gtk_accelerator(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        auto plus = text.find('+', 1);
        std::string_view part = text.substr(0, plus);
        text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
        bool done = false;
        for (const auto& m : kModifiers)
            if (!text.empty() && part == m.text) out += m.gdk, done = true;
        if (done) continue;
        for (const auto& k : kKeys)
            if (part == k.text) out += k.gdk, done = true;
        if (!done)
            for (char c : part) out += static_cast<char>(g_ascii_tolower(c));
    }
    return out;
}

void on_own_item(GSimpleAction* action, GVariant*, gpointer) {
    std::string id = g_action_get_name(G_ACTION(action));
    if (state().menu_handler) state().menu_handler(id);
}

void on_predefined(GSimpleAction*, GVariant*, gpointer data) {
    auto* row = static_cast<const PredefinedRow*>(data);
    if (row->run) row->run();
}

}  // namespace

void build_menu() {
    auto& s = state();
    GMenu* bar = g_menu_new();
    std::vector<std::string> shown_only;  // actions whose key is only shown
    for (const auto& submenu : s.menu) {
        GMenu* menu = g_menu_new();
        GMenu* section = g_menu_new();
        auto close_section = [&] {
            if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
                g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
            g_object_unref(section);
            section = g_menu_new();
        };
        for (const auto& item : submenu.items) {
            if (item.kind == MenuItem::Kind::Separator) {
                close_section();
                continue;
            }
            std::string action;
            std::string title;
            const char* shown_key = nullptr;
            if (item.kind == MenuItem::Kind::Own) {
                action = item.id;
                title = item.title;
                GSimpleAction* a = g_simple_action_new(action.c_str(), nullptr);
                g_signal_connect(a, "activate", G_CALLBACK(on_own_item), nullptr);
                g_action_map_add_action(G_ACTION_MAP(s.app), G_ACTION(a));
                g_object_unref(a);
                std::string accel = gtk_accelerator(item.accelerator);
                const char* accels[] = {accel.c_str(), nullptr};
                gtk_application_set_accels_for_action(s.app, ("app." + action).c_str(), accels);
            } else {
                const PredefinedRow* row = predefined_row(item.predefined);
                if (!row || !*row->action) continue;
                action = row->action;
                title = row->title;
                shown_key = row->shown_key;
                GSimpleAction* a = g_simple_action_new(action.c_str(), nullptr);
                g_signal_connect(a, "activate", G_CALLBACK(on_predefined), const_cast<PredefinedRow*>(row));
                g_action_map_add_action(G_ACTION_MAP(s.app), G_ACTION(a));
                g_object_unref(a);
            }
            GMenuItem* entry = g_menu_item_new(title.c_str(), ("app." + action).c_str());
            if (shown_key) {
                g_menu_item_set_attribute(entry, "accel", "s", shown_key);
                shown_only.push_back("app." + action);
            }
            g_menu_append_item(section, entry);
            g_object_unref(entry);
        }
        close_section();
        g_object_unref(section);
        g_menu_append_submenu(bar, submenu.title.c_str(), G_MENU_MODEL(menu));
        g_object_unref(menu);
    }
    gtk_application_set_menubar(s.app, G_MENU_MODEL(bar));
    // GTK makes every key a menu item shows an accelerator of the application, which would take
    // it before the web view sees it; those keys stay the web view's.
    const char* none[] = {nullptr};
    for (const auto& action : shown_only) gtk_application_set_accels_for_action(s.app, action.c_str(), none);
    set_window_menu(G_MENU_MODEL(bar));
    g_object_unref(bar);
}

}  // namespace brindlex::platform::shell_detail
