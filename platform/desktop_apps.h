// The editors and terminals of the app table (system/app_table.h) as this machine has them
// installed.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace brindlex {

enum class AppKind { Editor, Terminal };

// One editor or terminal: the id the interface sends, the name it shows.
struct AppRow {
    std::string_view id;
    std::string_view name;
    AppKind kind;
};

}  // namespace brindlex

namespace brindlex::platform {

// Installed: the application's own entry is present and usable right now.
bool is_app_installed(const AppRow& app);

// An editor opens the path; a terminal starts in the path's folder (the path itself when it
// is a folder). Fails with "{name} is not installed" when it is not.
Result<void> open_with_app(const AppRow& app, const std::string& path);

}  // namespace brindlex::platform
