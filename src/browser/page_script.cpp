#include "browser/page_script.h"

// Linked in by cmake/embed_page_script.cmake (.incbin of native/page_script.js).
extern "C" const char brindlex_page_script[];
extern "C" const char brindlex_page_script_end[];

namespace brindlex::browser {

std::string_view page_script() {
    return std::string_view(brindlex_page_script,
                            static_cast<std::size_t>(brindlex_page_script_end - brindlex_page_script));
}

}  // namespace brindlex::browser
