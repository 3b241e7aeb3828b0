// Linux: the XDG base directories stand in for Library/Application Support and Library/Caches.
#include "platform/app_folders.h"

#include <cstdlib>

#include "config/app_config.h"
#include "util/process/runner.h"

namespace brindlex::platform {
namespace {

// An XDG variable counts only when it is set to an absolute path (the specification's rule).
std::string xdg_base(const char* variable, const char* fallback_under_home) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    std::string home = home_folder();
    if (home.empty()) return {};
    if (home.back() == '/') home.pop_back();
    return home + "/" + fallback_under_home;
}

std::string under(std::string base) {
    if (base.empty()) return {};
    return base + "/" + config::kBundleIdentifier;
}

}  // namespace

std::string app_data_folder() { return under(xdg_base("XDG_DATA_HOME", ".local/share")); }
std::string app_cache_folder() { return under(xdg_base("XDG_CACHE_HOME", ".cache")); }

}  // namespace brindlex::platform
