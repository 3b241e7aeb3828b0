// The window "main" without the system's title bar: GTK draws the frame itself (client-side
// decorations: the desktop's shadows and resize edges where a compositor runs, a plain border
// where none does), the interface reaches the window's top edge, no title is drawn, and GTK's
// own window buttons float over the interface's top bar in the desktop's order and on its side
// (gtk-decoration-layout), one header bar per side placed from the configuration's button
// position. The room each side's buttons take reaches the page as one style sheet
// (window_buttons.h). Where the desktop shows no application menus (gtk-shell-shows-menubar
// off), a menu button beside the buttons opens the application menu. The buttons and GTK's
// menus and dialogs take the light or dark variant of the theme the page shows.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/glib_owners_linux.h"
#include "platform/shell/shell_state_linux.h"
#include "platform/shell/window_buttons.h"

// Last: X11's macros (ButtonPress, ...) would clash with the names above.
#include <gdk/gdkx.h>

namespace brindlex::platform::shell_detail {
namespace {

constexpr const char* kRowClass = "brindlex-window-buttons";

// The rows are bare: only GTK's buttons show over the interface.
constexpr const char* kStyle =
    "headerbar.brindlex-window-buttons { background: none; border: none; box-shadow: none; "
    "min-height: 0; padding: 0; margin: 0; }";

constexpr const char* kSchemeWorld = "brindlex-shell";
constexpr const char* kSchemeHandler = "brindlexScheme";
// Tells the shell the page's colour scheme: the theme sets data-scheme on the root element; a
// page that has set none is dark (the style sheet's own default). The shell takes dark for every
// new page (take_page_default_scheme), so only a change from it is told: a message is the one
// thing that makes the UI process start a JavaScript engine of its own (about 2 MiB), and a dark
// page never sends one.
constexpr const char* kSchemeScript = R"js((() => {
  const root = document.documentElement;
  if (!root) return;
  let told = 'dark';
  const tell = () => {
    const scheme = root.dataset.scheme === 'light' ? 'light' : 'dark';
    if (scheme === told) return;
    told = scheme;
    window.webkit.messageHandlers.brindlexScheme.postMessage(scheme);
  };
  new MutationObserver(tell).observe(root, { attributes: true, attributeFilter: ['data-scheme'] });
  tell();
})();)js";

struct Row {
    GtkWidget* bar = nullptr;  // the side's GtkHeaderBar, owned by the overlay
    ButtonRow spec;
    int room = 0;
};

struct Decorations {
    const config::WindowConfig* window = nullptr;
    std::array<Row, 2> rows;  // left, right
    GtkWidget* menu_button = nullptr;
    GtkWidget* menu_row = nullptr;  // the bar the menu button is packed into
    std::array<int, 2> told_room{-1, -1};
    WebKitUserStyleSheet* room_sheet = nullptr;
};

Decorations& decorations() {
    static Decorations* d = new Decorations();
    return *d;
}

Side side_of(std::size_t index) { return index == 0 ? Side::Left : Side::Right; }

bool shell_shows_menu() {
    gboolean shown = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-shell-shows-menubar", &shown, nullptr);
    return shown;
}

bool menu_button_shown() {
    auto& d = decorations();
    return d.menu_button && gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(d.menu_button)) && !shell_shows_menu();
}

// The page's room for the buttons, replaced only when a side's changes.
void tell_page_the_room() {
    auto& d = decorations();
    std::array<int, 2> room{d.rows[0].room, d.rows[1].room};
    if (room == d.told_room || !state().view) return;
    d.told_room = room;
    auto* manager = webkit_web_view_get_user_content_manager(state().view);
    if (d.room_sheet) {
        webkit_user_content_manager_remove_style_sheet(manager, d.room_sheet);
        webkit_user_style_sheet_unref(d.room_sheet);
    }
    std::string text = room_style_sheet(room[0], room[1]);
    d.room_sheet = webkit_user_style_sheet_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(manager, d.room_sheet);
}

// Which bars show: a side with window buttons, or the one that holds the shown menu button.
void show_rows() {
    auto& d = decorations();
    bool menu = menu_button_shown();
    if (d.menu_button) gtk_widget_set_visible(d.menu_button, menu);
    for (auto& row : d.rows) {
        bool shown = row.spec.buttons || (menu && row.bar == d.menu_row);
        gtk_widget_set_visible(row.bar, shown);
        if (!shown) row.room = 0;
    }
    tell_page_the_room();
}

void pack_menu_button(GtkWidget* bar, Side side) {
    auto& d = decorations();
    if (d.menu_row == bar) return;
    g_object_ref(d.menu_button);
    if (d.menu_row) gtk_container_remove(GTK_CONTAINER(d.menu_row), d.menu_button);
    if (side == Side::Left)
        gtk_header_bar_pack_start(GTK_HEADER_BAR(bar), d.menu_button);
    else
        gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), d.menu_button);
    g_object_unref(d.menu_button);
    d.menu_row = bar;
}

// The desktop's layout, split into the two rows; again whenever the desktop changes it.
void apply_layout() {
    auto& d = decorations();
    gchar* text = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-decoration-layout", &text, nullptr);
    ButtonRows rows = split_button_layout(text ? text : "");
    g_free(text);
    d.rows[0].spec = rows.left;
    d.rows[1].spec = rows.right;
    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(d.rows[i].bar), d.rows[i].spec.layout.c_str());
        if (d.rows[i].spec.menu) pack_menu_button(d.rows[i].bar, side_of(i));
    }
    show_rows();
}

// Each row at its place over the top bar.
gboolean on_child_position(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* box, gpointer) {
    auto& d = decorations();
    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        if (d.rows[i].bar != child) continue;
        GtkRequisition natural;
        gtk_widget_get_preferred_size(child, nullptr, &natural);
        int width = gtk_widget_get_allocated_width(GTK_WIDGET(overlay));
        const auto& at = d.window->button_position;
        RowBox place = place_row(side_of(i), width, natural.width, natural.height, at.x, at.y);
        *box = GdkRectangle{place.x, place.y, natural.width, natural.height};
        return TRUE;
    }
    return FALSE;
}

struct SpanSearch {
    GtkWidget* overlay;
    ButtonSpan span;
};

// The shown buttons of a row, in the overlay's pixels.
void widen_by_buttons(GtkWidget* widget, gpointer data) {
    auto* search = static_cast<SpanSearch*>(data);
    if (!gtk_widget_get_visible(widget)) return;
    if (GTK_IS_BUTTON(widget)) {
        int x = 0;
        int y = 0;
        if (!gtk_widget_translate_coordinates(widget, search->overlay, 0, 0, &x, &y)) return;
        int right = x + gtk_widget_get_allocated_width(widget);
        ButtonSpan& span = search->span;
        if (span.right <= span.left)
            span = {x, right};
        else
            span = {std::min(span.left, x), std::max(span.right, right)};
        return;
    }
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), widen_by_buttons, data);
}

// Once GTK has laid a row's buttons out, the page learns the room they take on their side: the
// theme's button sizes and the spacing the bar keeps around its boxes are GTK's, so the room is
// read from the buttons themselves rather than from the bar's requested width.
void on_row_allocated(GtkWidget* bar, GdkRectangle*, gpointer index_data) {
    auto& d = decorations();
    auto index = static_cast<std::size_t>(GPOINTER_TO_UINT(index_data));
    GtkWidget* overlay = gtk_widget_get_parent(bar);
    if (!overlay || index >= d.rows.size()) return;
    SpanSearch search{overlay, {}};
    gtk_container_forall(GTK_CONTAINER(bar), widen_by_buttons, &search);
    d.rows[index].room = gtk_widget_get_visible(bar)
                             ? row_room(side_of(index), gtk_widget_get_allocated_width(overlay), search.span)
                             : 0;
    tell_page_the_room();
}

GtkWidget* make_row(bool hidden_title) {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    // An empty title in place of the window's, which the header bar would draw between its
    // buttons otherwise.
    if (hidden_title) {
        GtkWidget* no_title = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_no_show_all(no_title, TRUE);
        gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), no_title);
    }
    gtk_style_context_add_class(gtk_widget_get_style_context(bar), kRowClass);
    gtk_widget_set_halign(bar, GTK_ALIGN_START);
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_widget_show(bar);
    return bar;
}

GtkWidget* make_menu_button() {
    GtkWidget* button = gtk_menu_button_new();
    // A menu of its own window, cascading like a menu bar's, with the accelerators beside the items.
    gtk_menu_button_set_use_popover(GTK_MENU_BUTTON(button), FALSE);
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_MENU));
    gtk_widget_set_tooltip_text(button, "Menu");
    gtk_widget_set_focus_on_click(button, FALSE);
    gtk_style_context_add_class(gtk_widget_get_style_context(button), "titlebutton");
    gtk_widget_set_no_show_all(button, TRUE);
    return button;
}

// Setting the preference reloads and reapplies the whole GTK theme (tens of milliseconds on the
// main loop that serves the page), so it is set only when it changes.
void prefer_dark_theme(bool dark) {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (static_cast<bool>(current) != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

void on_page_scheme(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* scheme = jsc_value_to_string(value);
    prefer_dark_theme(g_strcmp0(scheme, "dark") == 0);
    g_free(scheme);
}

// On an X server with no window manager nothing draws a title bar, and nothing would move or
// resize the window by GTK's frame: the window stays as it is, without one. Everywhere else
// (a window manager, with or without a compositor, and every Wayland compositor) GTK draws it.
bool frame_drawn_by_gtk(GtkWindow* window) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (!GDK_IS_X11_SCREEN(screen)) return true;
    return g_strcmp0(gdk_x11_screen_get_window_manager_name(screen), "unknown") != 0;
}

}  // namespace

GtkWidget* decorate_window(GtkWindow* window, GtkWidget* content, const config::WindowConfig& spec) {
    if (!spec.overlay_title_bar) return content;
    auto& d = decorations();
    d.window = &spec;
    // A title bar of our own that never shows: GTK decorates the window itself, without one.
    if (frame_drawn_by_gtk(window)) {
        GtkWidget* no_title_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_no_show_all(no_title_bar, TRUE);
        gtk_window_set_titlebar(window, no_title_bar);
    } else {
        gtk_window_set_decorated(window, FALSE);
    }

    auto provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)),
                                              GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), content);
    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        d.rows[i].bar = make_row(spec.hidden_title);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), d.rows[i].bar);
        g_signal_connect_after(d.rows[i].bar, "size-allocate", G_CALLBACK(on_row_allocated), GUINT_TO_POINTER(i));
    }
    d.menu_button = make_menu_button();
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_child_position), nullptr);
    auto* settings = gtk_settings_get_default();
    g_signal_connect(settings, "notify::gtk-decoration-layout",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { apply_layout(); }), nullptr);
    g_signal_connect(settings, "notify::gtk-shell-shows-menubar",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { show_rows(); }), nullptr);
    apply_layout();
    return overlay;
}

void set_window_menu(GMenuModel* model) {
    auto& d = decorations();
    if (!d.menu_button) return;
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(d.menu_button), model);
    show_rows();
}

void take_page_default_scheme() { prefer_dark_theme(true); }

void follow_page_scheme(WebKitUserContentManager* manager) {
    g_signal_connect(manager, (std::string("script-message-received::") + kSchemeHandler).c_str(),
                     G_CALLBACK(on_page_scheme), nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, kSchemeHandler, kSchemeWorld);
    auto* script =
        webkit_user_script_new_for_world(kSchemeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kSchemeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

#ifdef BRINDLEX_TEST_BUILD
namespace {

// A widget's box on the screen, in the X server's pixels from the root's corner.
nlohmann::json screen_box(GtkWidget* widget) {
    GtkAllocation box;
    gtk_widget_get_allocation(widget, &box);
    int x = 0;
    int y = 0;
    if (GdkWindow* window = gtk_widget_get_window(widget)) gdk_window_get_origin(window, &x, &y);
    return {{"x", x + box.x}, {"y", y + box.y}, {"width", box.width}, {"height", box.height}};
}

void collect_buttons(GtkWidget* widget, gpointer data) {
    auto* out = static_cast<nlohmann::json*>(data);
    if (!gtk_widget_is_visible(widget)) return;
    auto* style = gtk_widget_get_style_context(widget);
    if (GTK_IS_BUTTON(widget)) {
        const char* name = widget == decorations().menu_button ? "menu" : nullptr;
        for (const char* kind : {"close", "minimize", "maximize", "icon"})
            if (!name && gtk_style_context_has_class(style, kind)) name = kind;
        if (name) {
            auto box = screen_box(widget);
            box["name"] = name;
            out->push_back(box);
        }
        return;
    }
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect_buttons, data);
}

// The items of an open menu and of the submenus open from it, outermost first.
void collect_menus(GtkWidget* menu, nlohmann::json& out) {
    if (!menu || !gtk_widget_get_mapped(menu)) return;
    nlohmann::json items = nlohmann::json::array();
    GtkWidget* open = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* at = children; at; at = at->next) {
        auto* item = GTK_WIDGET(at->data);
        if (!gtk_widget_get_visible(item) || GTK_IS_SEPARATOR_MENU_ITEM(item)) continue;
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
        auto box = screen_box(item);
        box["label"] = label ? label : "";
        box["accel"] = "";
        if (GtkWidget* text = gtk_bin_get_child(GTK_BIN(item)); text && GTK_IS_ACCEL_LABEL(text)) {
            guint key = 0;
            GdkModifierType modifiers{};
            gtk_accel_label_get_accel(GTK_ACCEL_LABEL(text), &key, &modifiers);
            if (key) {
                gchar* shown = gtk_accelerator_get_label(key, modifiers);
                box["accel"] = shown;
                g_free(shown);
            }
        }
        items.push_back(box);
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
        if (submenu && gtk_widget_get_mapped(submenu)) open = submenu;
    }
    g_list_free(children);
    out.push_back(items);
    collect_menus(open, out);
}

}  // namespace

nlohmann::json window_chrome_for_tests() {
    auto& d = decorations();
    nlohmann::json buttons = nlohmann::json::array();
    for (auto& row : d.rows)
        if (row.bar && gtk_widget_get_visible(row.bar)) collect_buttons(row.bar, &buttons);
    nlohmann::json menus = nlohmann::json::array();
    if (d.menu_button) collect_menus(GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(d.menu_button))), menus);
    gboolean shows = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &shows, nullptr);
    return {{"buttons", buttons},
            {"menus", menus},
            {"room", {d.rows[0].room, d.rows[1].room}},
            {"preferDark", shows == TRUE}};
}
#endif

}  // namespace brindlex::platform::shell_detail
