// The origin the window "main" shows its pages from, whose pages alone may call the
// application's commands and the shell's built-ins: the application's own (the embedded
// interface files) or, in development builds only, the loopback address of the interface's
// development server. A page from any other origin is neither shown in the window nor answered.
#pragma once

#include <string>
#include <string_view>

namespace brindlex::config {

// The development server of the interface (`npm run dev` in ui/, whose port is fixed there).
inline constexpr const char* kDevServerOrigin = "http://127.0.0.1:1430";

// True in a build made with -DBRINDLEX_DEV_SERVER=ON: the window loads the interface from the
// development server, and its developer tools are on.
bool development_build();

// The one origin of this build's pages ("scheme://host[:port]").
const char* page_origin();

// Where the window starts: the entry of the embedded files, or the development server's page.
std::string start_uri(std::string_view entry_key);

// A URI on the page origin (the origin followed by "/").
bool is_page_uri(std::string_view uri);

}  // namespace brindlex::config
