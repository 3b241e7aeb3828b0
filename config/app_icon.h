// The window's default icon, as the configuration holds it: the 32 × 32 image rendered from the
// application icon's artwork (icons/icon.svg) at build time, raw RGBA rows (cmake/app_icons.cmake).
#pragma once

#include <string_view>

namespace brindlex::config {

struct WindowIcon {
    int width = 0;
    int height = 0;
    std::string_view rgba;  // width × height pixels, four bytes each, not premultiplied
};

WindowIcon window_icon();

}  // namespace brindlex::config
