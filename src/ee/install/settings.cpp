// The build's installation settings.
#include "ee/install/setup.h"

#include "platform/app_folders.h"

namespace brindlex::ee {

Result<InstallSettings> build_install_settings() {
    InstallSettings settings;
    if (std::string data = platform::app_data_folder(); !data.empty()) settings.electrical_folder = data + "/electrical";
    if (std::string cache = platform::app_cache_folder(); !cache.empty()) settings.cache_folder = cache + "/electrical";
    settings.releases = TRY(built_in_release_list());
    settings.python_places = {"/usr/local/bin/python3.15", "/usr/bin/python3.15"};
    settings.resolve = [](const Paths& paths) { return paths; };  // replaced by the tool lookup
    return settings;
}

}  // namespace brindlex::ee
