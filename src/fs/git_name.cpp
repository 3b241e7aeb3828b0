// The ".git" component test. Case-insensitive because the user's disk usually is: on a
// case-insensitive volume ".GIT" opens the same repository folder as ".git".
#include "fs/git_name.h"

namespace brindlex {

bool is_git_name(std::string_view name) {
    constexpr std::string_view git = ".git";
    if (name.size() != git.size()) return false;
    for (std::size_t i = 0; i < git.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != git[i]) return false;
    }
    return true;
}

}  // namespace brindlex
