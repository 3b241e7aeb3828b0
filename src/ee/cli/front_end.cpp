// The shared front end: decided before any work or signal handler, so a usage mistake never
// leaves anything behind.
#include "ee/cli/front_end.h"

#include "util/utf8.h"

namespace brindlex::ee {

OperandDecision take_single_operand(const std::vector<std::string>& operands, std::string_view usage,
                                    CliStreams streams) {
    if (operands.size() != 1 || !is_valid_utf8(operands.front())) {
        (void)write_line(streams.err, usage);
        return {2, {}};
    }
    if (operands.front() == "--help") {
        // Help has nothing left to report when its reader has gone away.
        (void)write_line(streams.out, usage);
        return {0, {}};
    }
    return {std::nullopt, operands.front()};
}

}  // namespace brindlex::ee
