// The fixed editor and terminal table.
#include "system/app_table.h"

#include <array>

namespace brindlex {
namespace {

// A constant table of app rows, which app_table hands out whole and find_app searches by id. The
// array size is written out, 11 editors and 4 terminals, and has to change with the rows.
constexpr std::array<AppRow, 15> kApps = {{
    {"cursor", "Cursor", AppKind::Editor},
    {"vscode", "Visual Studio Code", AppKind::Editor},
    {"zed", "Zed", AppKind::Editor},
    {"antigravity", "Antigravity", AppKind::Editor},
    {"windsurf", "Windsurf", AppKind::Editor},
    {"sublime", "Sublime Text", AppKind::Editor},
    {"nova", "Nova", AppKind::Editor},
    {"xcode", "Xcode", AppKind::Editor},
    {"fleet", "Fleet", AppKind::Editor},
    {"webstorm", "WebStorm", AppKind::Editor},
    {"rustrover", "RustRover", AppKind::Editor},
    {"ghostty", "Ghostty", AppKind::Terminal},
    {"iterm", "iTerm", AppKind::Terminal},
    {"warp", "Warp", AppKind::Terminal},
    {"terminal", "Terminal", AppKind::Terminal},
}};

}  // namespace

// The view points at static data, so it stays valid for the whole run.
std::span<const AppRow> app_table() { return kApps; }

// The pointer leads into the table: callers must not free it.
const AppRow* find_app(std::string_view id) {
    for (const auto& row : kApps)
        if (row.id == id) return &row;
    return nullptr;
}

}  // namespace brindlex
