// The menu's rows and the handler of the application's own items.
#include "app/menu.h"

#include "lib/events.h"
#include "platform/shell/shell.h"

namespace brindlex {
namespace {

// Describes the menu as plain data and routes the application's own items back by identifier.
// build_app_menu gives the shell both the rows and handle_menu_event. The identifier is the only
// link between a row and its action, so it must be spelled the same in app_menu and in the
// handler.
MenuItem own(std::string id, std::string title, std::string accelerator) {
    return MenuItem{MenuItem::Kind::Own, std::move(id), std::move(title), std::move(accelerator)};
}
// Carries no identifier or title; `which` alone selects the item.
MenuItem predefined(Predefined which) { return MenuItem{MenuItem::Kind::Predefined, {}, {}, {}, which}; }
MenuItem separator() { return MenuItem{MenuItem::Kind::Separator, {}, {}, {}}; }

}  // namespace

std::vector<Submenu> app_menu() {
    return {
        {"Brindlex",
         {predefined(Predefined::About), separator(), own("settings", "Settings\u2026", "CmdOrCtrl+,"), separator(),
          predefined(Predefined::Hide), predefined(Predefined::HideOthers), predefined(Predefined::ShowAll),
          separator(), own("quit", "Quit Brindlex", "CmdOrCtrl+Q")}},
        {"Edit",
         {predefined(Predefined::Undo), predefined(Predefined::Redo), separator(), predefined(Predefined::Cut),
          predefined(Predefined::Copy), predefined(Predefined::Paste), predefined(Predefined::SelectAll)}},
        {"View", {predefined(Predefined::ToggleFullScreen)}},
        {"Window", {predefined(Predefined::Minimize), predefined(Predefined::Zoom)}},
    };
}

bool build_app_menu() { return platform::install_app_menu(app_menu(), handle_menu_event); }

void handle_menu_event(std::string_view id) {
    if (id == "settings") {
        // The payload is JSON text, so this sends the value null.
        emit_event("menu://settings", "null");
    } else if (id == "quit") {
        (void)platform::request_window_close("main");
    }
}

}  // namespace brindlex
