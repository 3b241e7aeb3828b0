// The application menu's rows (the data types are the shell's, platform/shell/menu_model.h),
// and what the two items of our own do.
#pragma once

#include <string_view>
#include <vector>

#include "platform/shell/menu_model.h"

namespace brindlex {

// The menu bar, in order: "Brindlex", "Edit", "View", "Window".
std::vector<Submenu> app_menu();

// The set-up hook: builds the menu and hands it to the shell with handle_menu_event as the
// handler of its own items. Fails when the shell cannot install it.
bool build_app_menu();

// One activated item of our own, by identifier: "settings" emits menu://settings, "quit" asks
// the window "main" to close (its close guard decides); anything else does nothing.
void handle_menu_event(std::string_view id);

}  // namespace brindlex
