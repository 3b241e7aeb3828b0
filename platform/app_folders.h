// Where the application keeps its own files. On macOS these are Library/Application Support
// and Library/Caches under the bundle identifier; every caller asks here.
#pragma once

#include <string>

namespace brindlex::platform {

// The storage folder (state.json, threads/, device.json, web-site data). Not created here.
std::string app_data_folder();
// The download and build cache folder. Not created here.
std::string app_cache_folder();

}  // namespace brindlex::platform
