#include "store/earlier_builds.h"

#include <unistd.h>

#include <string>

#include "platform/app_folders.h"

namespace brindlex::store {
namespace {

// In the cache folder: the window's first frame as an earlier start drew it.
constexpr const char* kCacheFiles[] = {"first-frame.json"};

}  // namespace

void remove_files_of_earlier_builds() {
    std::string cache = platform::app_cache_folder();
    if (cache.empty()) return;
    for (const char* name : kCacheFiles) (void)::unlink((cache + "/" + name).c_str());
}

}  // namespace brindlex::store
