// The application menu as data: its submenus and items. The shell turns the table into the
// platform's menu and sends activations of the application's own items to the handler it was
// given; predefined items are performed by the platform itself.
#pragma once

#include <string>
#include <vector>

namespace brindlex {

enum class Predefined {
    About,
    Hide,
    HideOthers,
    ShowAll,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    ToggleFullScreen,
    Minimize,
    Zoom,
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

}  // namespace brindlex
