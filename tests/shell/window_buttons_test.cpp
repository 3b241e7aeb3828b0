// The window buttons over the top bar: the desktop's layout split into one row per side (the
// order kept, names GTK does not draw dropped, the menu button's side), each row's place from
// the configured position, and the room the page is told of.
#include <gtest/gtest.h>

#include "platform/shell/window_buttons.h"

using brindlex::platform::ButtonSpan;
using brindlex::platform::place_row;
using brindlex::platform::room_style_sheet;
using brindlex::platform::row_room;
using brindlex::platform::Side;
using brindlex::platform::split_button_layout;

namespace {

struct LayoutCase {
    const char* layout;
    const char* left;
    bool left_buttons;
    bool left_menu;
    const char* right;
    bool right_buttons;
    bool right_menu;
};

TEST(WindowButtons, TheLayoutSplitsIntoOneRowPerSide) {
    const LayoutCase cases[] = {
        // GTK's own default, GNOME's, a Mac-like one, a mixed one.
        {"menu:minimize,maximize,close", ":", false, true, ":minimize,maximize,close", true, false},
        {"appmenu:close", ":", false, true, ":close", true, false},
        {"close,minimize,maximize:", "close,minimize,maximize:", true, true, ":", false, false},
        {"close:maximize", "close:", true, true, ":maximize", true, false},
        // The menu named on the right goes there; the icon is GTK's to draw.
        {"icon:minimize,close,menu", "icon:", true, false, ":minimize,close", true, true},
        // No colon: everything on the left, as GTK reads it. A second colon starts nothing new.
        {"close,maximize", "close,maximize:", true, true, ":", false, false},
        {"close::maximize", "close:", true, true, ":", false, false},
        // Blanks around names, unknown and empty names.
        {" close , spacer,, maximize :  minimize ", "close,maximize:", true, true, ":minimize", true, false},
        {"", ":", false, true, ":", false, false},
        {":", ":", false, true, ":", false, false},
    };
    for (const auto& c : cases) {
        auto rows = split_button_layout(c.layout);
        EXPECT_EQ(rows.left.layout, c.left) << c.layout;
        EXPECT_EQ(rows.left.buttons, c.left_buttons) << c.layout;
        EXPECT_EQ(rows.left.menu, c.left_menu) << c.layout;
        EXPECT_EQ(rows.right.layout, c.right) << c.layout;
        EXPECT_EQ(rows.right.buttons, c.right_buttons) << c.layout;
        EXPECT_EQ(rows.right.menu, c.right_menu) << c.layout;
        EXPECT_NE(rows.left.menu, rows.right.menu) << "the menu button is on exactly one side: " << c.layout;
    }
}

TEST(WindowButtons, RowsSitInsetFromTheirSideAroundTheMiddleLine) {
    // A 120 × 30 row in a 1440-wide window, placed from (18, 28).
    auto left = place_row(Side::Left, 1440, 120, 30, 18, 28);
    EXPECT_EQ(left.x, 18);
    EXPECT_EQ(left.y, 13);  // 13 to 43: its middle on 28
    auto right = place_row(Side::Right, 1440, 120, 30, 18, 28);
    EXPECT_EQ(right.x, 1440 - 18 - 120);
    EXPECT_EQ(right.y, 13);
    // A row taller than twice the middle line starts at the top edge, never above it.
    EXPECT_EQ(place_row(Side::Left, 1440, 120, 70, 18, 28).y, 0);
}

TEST(WindowButtons, ThePageIsToldTheRoomOfEachSide) {
    // Three 34-px buttons 6 px apart, 18 px from the edge, in a row GTK made 6 px wider than
    // they are: the room is what the buttons cover, not the row's box.
    EXPECT_EQ(row_room(Side::Left, 1440, ButtonSpan{18, 18 + 114}), 18 + 114);
    EXPECT_EQ(row_room(Side::Right, 1440, ButtonSpan{1440 - 18 - 114, 1440 - 18}), 18 + 114);
    // Nothing shown on a side leaves it nothing.
    EXPECT_EQ(row_room(Side::Left, 1440, ButtonSpan{}), 0);
    EXPECT_EQ(row_room(Side::Right, 1440, ButtonSpan{700, 700}), 0);
    // Never more than the window is wide.
    EXPECT_EQ(row_room(Side::Right, 300, ButtonSpan{-40, 120}), 300);
    // The page's own values of the variables lose against the shell's.
    EXPECT_EQ(room_style_sheet(140, 0),
              ":root { --window-buttons: 140px !important; --window-buttons-right: 0px !important; }");
}

}  // namespace
