// The table of electrical modes read by the process entry.
#include "ee/cli/modes.h"

#include "ee/cli/ee_setup_mode.h"
#include "ee/cli/pcb_build_mode.h"

namespace brindlex::ee {
namespace {

// The lambdas capture nothing, so they convert to plain function pointers, and they let each
// mode's default services and streams fill in.
constexpr ElectricalMode kModes[] = {
    {"--brindlex-pcb-build", [](const std::vector<std::string>& operands) { return run_pcb_build_mode(operands); }},
    {"--brindlex-ee-setup", [](const std::vector<std::string>& operands) { return run_ee_setup_mode(operands); }},
};

}  // namespace

const ElectricalMode* find_electrical_mode(const std::vector<std::string>& arguments) {
    // front() on an empty vector is undefined, so this test must come first.
    if (arguments.empty()) return nullptr;
    for (const auto& mode : kModes)
        if (arguments.front() == mode.flag) return &mode;
    return nullptr;
}

}  // namespace brindlex::ee
