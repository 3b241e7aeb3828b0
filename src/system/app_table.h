// The editors and terminals the interface can open a path with, in the order the interface
// lists them. The id is what the interface sends; the name is what it shows.
#pragma once

#include <span>
#include <string_view>

#include "platform/desktop_apps.h"

namespace brindlex {

// Editors first, then terminals.
std::span<const AppRow> app_table();

// The row whose id equals `id` exactly, or nullptr.
const AppRow* find_app(std::string_view id);

}  // namespace brindlex
