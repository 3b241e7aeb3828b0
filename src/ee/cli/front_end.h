// The operand rules both electrical command-line modes share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ee/cli/output.h"

namespace brindlex::ee {

// Either the one operand to go on with, or the exit status the front end already ended with.
struct OperandDecision {
    std::optional<int> exit_status;
    std::string operand;
};

// Exactly one valid UTF-8 operand, else the usage on standard error and status 2 (a surplus
// operand wins over "--help"); "--help" alone prints the usage on standard output, status 0.
OperandDecision take_single_operand(const std::vector<std::string>& operands, std::string_view usage,
                                    CliStreams streams);

}  // namespace brindlex::ee
