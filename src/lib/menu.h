// The application menu: its submenus and items as data, and what the two items of our own do.
// The shell turns the table into the platform's menu and sends activations of our own items
// to handle_menu_event; predefined items are performed by the platform itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindlex {

enum class Predefined {
    About, Hide, HideOthers, ShowAll,
    Undo, Redo, Cut, Copy, Paste, SelectAll,
    ToggleFullScreen, Minimize, Zoom,
};

struct MenuItem {
    enum class Kind { Own, Predefined, Separator } kind;
    std::string id;           // own items: "settings", "quit"
    std::string title;        // own items: "Settings…", "Quit Brindlex"
    std::string accelerator;  // own items: "CmdOrCtrl+," ...
    Predefined predefined = Predefined::About;
};

struct Submenu {
    std::string title;
    std::vector<MenuItem> items;
};

// The menu bar, in order: "Brindlex", "Edit", "View", "Window".
std::vector<Submenu> app_menu();

// The set-up hook: builds the menu and hands it to the shell with handle_menu_event as the
// handler of its own items. Fails when the shell cannot install it.
bool build_app_menu();

// One activated item of our own, by identifier: "settings" emits menu://settings, "quit" asks
// the window "main" to close (its close guard decides); anything else does nothing.
void handle_menu_event(std::string_view id);

}  // namespace brindlex
