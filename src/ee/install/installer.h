// Installing the electrical tools into their managed places.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ee/install/tool.h"
#include "ee/paths.h"
#include "lib/result.h"

namespace brindlex::ee {

// One step of an installation; bytes and total are 0 except while downloading.
struct InstallProgress {
    std::string stage;
    std::uint64_t bytes = 0;
    std::uint64_t total = 0;
    Tool tool = Tool::Kicad;
};
using InstallProgressSink = std::function<void(const InstallProgress&)>;

// Installs `only`, or with nothing every tool that is neither configured in `paths` nor found,
// and answers the tools installed, in install order. Homebrew may install Python only when
// allow_brew is set; a set cancel flag ends the run with "Setup stopped.".
Result<std::vector<Tool>> install_ee_tools(const Paths& paths, std::optional<Tool> only, bool allow_brew,
                                           const std::atomic<bool>& cancel, const InstallProgressSink& progress);

// The tools a setup can install with this build's release list: each download the tool's
// recipe needs is listed and passes the release checks. KiCad is never among them here (the
// distribution installs it).
std::vector<Tool> installable_tools();

// The command-line sink: "Display name · stage" on standard error for every record that is not
// a download tick.
void install_progress_printer(const InstallProgress& progress);

}  // namespace brindlex::ee
