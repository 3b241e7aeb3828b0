// list_apps: the app table filtered by what the platform finds installed.
#include "system/apps.h"

#include <string>

#include "platform/desktop_apps.h"
#include "system/app_table.h"

namespace brindlex {

// Walks the app table once, asks the platform about each row and sorts the installed ones into two
// lists, which keeps the table's order within each.
nlohmann::ordered_json list_installed_apps() {
    auto editors = nlohmann::ordered_json::array();
    auto terminals = nlohmann::ordered_json::array();
    for (const auto& row : app_table()) {
        if (!platform::is_app_installed(row)) continue;
        nlohmann::ordered_json item;
        item["id"] = std::string(row.id);
        item["name"] = std::string(row.name);
        (row.kind == AppKind::Editor ? editors : terminals).push_back(std::move(item));
    }
    // Both lists are present even when empty: nothing installed gives [[], []].
    return nlohmann::ordered_json::array({editors, terminals});
}

}  // namespace brindlex
