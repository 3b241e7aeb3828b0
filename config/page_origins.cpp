// The origin the window shows and answers (page_origins.h), chosen by the build.
#include "config/page_origins.h"

#include "config/app_config.h"
#include "config/build_settings.h"

namespace brindlex::config {

bool development_build() { return build::kDevServer; }

const char* page_origin() { return build::kDevServer ? kDevServerOrigin : kAppOrigin; }

std::string start_uri(std::string_view entry_key) {
    if (build::kDevServer) return std::string(kDevServerOrigin) + "/";
    return std::string(kAppOrigin) + std::string(entry_key);
}

bool is_page_uri(std::string_view uri) {
    std::string_view origin = page_origin();
    return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin && uri[origin.size()] == '/';
}

}  // namespace brindlex::config
