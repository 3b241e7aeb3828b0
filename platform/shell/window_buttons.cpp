// The window buttons' rows, their places and the page's room for them (window_buttons.h).
#include "platform/shell/window_buttons.h"

#include <algorithm>
#include <vector>

namespace brindlex::platform {
namespace {

// What a GTK header bar draws in its decoration boxes.
constexpr std::string_view kDrawn[] = {"icon", "minimize", "maximize", "close"};
constexpr std::string_view kMenuNames[] = {"menu", "appmenu"};

bool one_of(std::string_view name, const auto& names) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The drawn names of one side, in order, and whether it names the menu.
struct SideNames {
    std::vector<std::string_view> drawn;
    bool menu = false;
};

SideNames names_of(std::string_view side) {
    SideNames out;
    while (true) {
        auto comma = side.find(',');
        auto name = trimmed(side.substr(0, comma));
        if (one_of(name, kDrawn))
            out.drawn.push_back(name);
        else if (one_of(name, kMenuNames))
            out.menu = true;
        if (comma == std::string_view::npos) break;
        side.remove_prefix(comma + 1);
    }
    return out;
}

std::string joined(const std::vector<std::string_view>& names) {
    std::string text;
    for (auto name : names) {
        if (!text.empty()) text += ',';
        text += name;
    }
    return text;
}

}  // namespace

ButtonRows split_button_layout(std::string_view layout) {
    // Without a colon everything is on the left, as GTK reads it; a second colon starts nothing new.
    auto colon = layout.find(':');
    SideNames left = names_of(layout.substr(0, colon));
    SideNames right = colon == std::string_view::npos ? SideNames{} : names_of(layout.substr(colon + 1));
    ButtonRows rows;
    rows.left = {joined(left.drawn) + ":", !left.drawn.empty(), left.menu || !right.menu};
    rows.right = {":" + joined(right.drawn), !right.drawn.empty(), !left.menu && right.menu};
    return rows;
}

RowBox place_row(Side side, int window_width, int row_width, int row_height, int inset, int centre) {
    RowBox box;
    box.x = side == Side::Left ? inset : window_width - inset - row_width;
    box.y = std::max(0, centre - (row_height + 1) / 2);
    return box;
}

int row_room(Side side, int window_width, ButtonSpan span) {
    if (span.right <= span.left) return 0;
    int room = side == Side::Left ? span.right : window_width - span.left;
    return std::clamp(room, 0, std::max(window_width, 0));
}

std::string room_style_sheet(int left, int right) {
    // A user sheet's !important wins over the page's own values of the same variables.
    return ":root { --window-buttons: " + std::to_string(left) +
           "px !important; --window-buttons-right: " + std::to_string(right) + "px !important; }";
}

}  // namespace brindlex::platform
