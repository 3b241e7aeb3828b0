// Where the window's own buttons go over the interface's top bar, and how much of the bar the
// interface leaves them: the desktop's button layout (GTK's "gtk-decoration-layout": the names
// before the colon on the left, those after it on the right) split into one row per side, each
// row placed from the configuration's button position, and the room of each side given to the
// page as one style sheet. Pure: the shell measures the rows and applies the results.
#pragma once

#include <string>
#include <string_view>

namespace brindlex::platform {

// One side's row: the layout its GTK header bar is given, whether it holds any window button,
// and whether the application's menu button joins it.
struct ButtonRow {
    std::string layout;  // "close,minimize:" for the left, ":minimize,close" for the right
    bool buttons = false;
    bool menu = false;
};

struct ButtonRows {
    ButtonRow left;
    ButtonRow right;
};

// Splits the desktop's layout. Names GTK does not draw are dropped; "menu" (and GNOME's
// "appmenu") marks the side of the menu button, the left one when the layout names neither.
ButtonRows split_button_layout(std::string_view layout);

enum class Side { Left, Right };

struct RowBox {
    int x = 0;
    int y = 0;
};

// The row's top-left corner in a window `window_width` wide: its outer edge `inset` from the
// window's side, its middle `centre` below the top edge (never above it).
RowBox place_row(Side side, int window_width, int row_width, int row_height, int inset, int centre);

// A row's shown buttons as GTK laid them out: from the left edge of the first to the right edge
// of the last, in pixels from the window's left edge. Empty (right <= left) when none shows.
struct ButtonSpan {
    int left = 0;
    int right = 0;
};

// What the interface leaves free on a row's side: from that edge of the window to the far edge
// of its farthest button, what the buttons really cover (the row's own box may be wider), or
// nothing when no button shows. The strips add their own padding after it.
int row_room(Side side, int window_width, ButtonSpan span);

// The style sheet that tells the page: --window-buttons (the left room, where a strip starts at
// the window's left edge) and --window-buttons-right.
std::string room_style_sheet(int left, int right);

}  // namespace brindlex::platform
