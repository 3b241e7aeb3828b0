// Opening things with the user's own applications: web links in the default browser, paths
// with their default application, showing a path in the file manager, and starting a program
// the caller has chosen, detached.
#pragma once

#include <string>
#include <vector>

#include "lib/result.h"

namespace brindlex::platform {

// The link is handed to the default handler of its scheme, unchanged.
Result<void> open_url(const std::string& url);
// A relative path counts from the working folder; it is never read as an option.
Result<void> open_path(const std::string& path);
// Shows the path selected in the file manager, else opens the folder that holds it.
Result<void> reveal(const std::string& path);
// Starts the program (an absolute path, never looked up) with the arguments, detached as an
// opened application is: its own session, standard streams on /dev/null, not our child.
Result<void> launch_detached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace brindlex::platform
