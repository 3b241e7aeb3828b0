// Tool discovery. Neither KiCad nor the managed router can be located on this platform yet, so
// the command-line build reports them missing and asks for the installation first instead of
// starting a job that could not run.
#include "ee/tools.h"

namespace brindlex::ee {

std::optional<Paths> find_installed_tools() { return std::nullopt; }

}  // namespace brindlex::ee
