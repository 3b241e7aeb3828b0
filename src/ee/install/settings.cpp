// The build's installation settings.
#include "ee/install/setup.h"

#include "ee/tools.h"
#include "platform/app_folders.h"

namespace brindlex::ee {

Result<InstallSettings> build_install_settings() {
    InstallSettings settings;
    if (std::string cache = platform::app_cache_folder(); !cache.empty()) settings.cache_folder = cache + "/electrical";
    settings.releases = TRY(built_in_release_list());
    // Debian has no Python 3.15; one built from source lands in /usr/local/bin. Homebrew is
    // never used to install it here.
    settings.python_places = {"/usr/local/bin/python3.15", "/usr/bin/python3.15"};
    settings.resolve = resolve_tool_paths;
    settings.managed_root = managed_tool_roots;
    return settings;
}

}  // namespace brindlex::ee
