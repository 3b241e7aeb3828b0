// The tool installer. Installing needs the release downloads and the per-tool recipes, which
// this platform does not have yet; until then every run fails plainly and touches nothing.
#include "ee/install/installer.h"

#include "ee/cli/output.h"

namespace brindlex::ee {

Result<std::vector<Tool>> install_ee_tools(const Paths&, std::optional<Tool>, bool, const std::atomic<bool>&,
                                           const InstallProgressSink&) {
    return fail("Installing electrical tools is not available on this system yet.");
}

void install_progress_printer(const InstallProgress& progress) {
    if (progress.total != 0) return;
    // Best effort: a lost progress line must not end an installation.
    (void)write_line(STDERR_FILENO, std::string(tool_display_name(progress.tool)) + " \xC2\xB7 " + progress.stage);
}

}  // namespace brindlex::ee
