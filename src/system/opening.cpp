// Link check and app-id mapping for the opening commands.
#include "system/opening.h"

#include <string_view>

#include "platform/desktop_apps.h"
#include "platform/opener.h"
#include "system/app_table.h"

namespace brindlex {

Result<void> open_web_link(const std::string& url) {
    std::string_view link = url;
    if (!link.starts_with("https://") && !link.starts_with("http://")) return fail("Only web links can be opened");
    return platform::open_url(url);
}

Result<void> open_with(const std::string& app, const std::string& path) {
    const AppRow* row = find_app(app);
    // On macOS any application name would do; here a name is not a program we may start.
    if (!row) return fail("Unknown application: " + app);
    return platform::open_with_app(*row, path);
}

}  // namespace brindlex
