// The installer mode: --brindlex-ee-setup <missing | kicad | router | freerouting>.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ee/cli/output.h"
#include "ee/cli/stop_flag.h"
#include "ee/install/installer.h"
#include "lib/result.h"

namespace brindlex::ee {

inline constexpr std::string_view kEeSetupUsage =
    "Brindlex --brindlex-ee-setup <missing | kicad | router | freerouting>\n"
    "Install missing tools for this user account. Existing tools and project files stay untouched. The router "
    "needs Python 3.15.";

inline constexpr std::string_view kSelectToolText = "Select missing, kicad, router or freerouting.";

// {"installed":[...]} with the tools' words in the installer's order.
std::string ee_setup_summary_json(const std::vector<Tool>& installed);

struct EeSetupServices {
    std::function<Result<void>()> install_stop_handlers = install_cli_signal_handlers;
    std::function<Result<std::vector<Tool>>(const Paths&, std::optional<Tool>, bool, const std::atomic<bool>&,
                                            const InstallProgressSink&)>
        install = install_ee_tools;
};

// The operands after the flag; answers the exit status: 0 after a successful installation,
// 1 for an unknown selection or a failed installation, 2 for a usage mistake.
int run_ee_setup_mode(const std::vector<std::string>& operands, const EeSetupServices& services = {},
                      CliStreams streams = {});

}  // namespace brindlex::ee
