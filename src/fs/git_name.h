// The ".git" component test shared by every path check that keeps repositories out of reach.
#pragma once

#include <string_view>

namespace brindlex {

// True exactly for ".git" in any ASCII letter case (".GIT", ".Git"); longer names such as
// ".gitignore" or ".git~" are ordinary names.
bool is_git_name(std::string_view name);

}  // namespace brindlex
