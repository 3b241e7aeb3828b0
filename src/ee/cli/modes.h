// The two electrical command-line modes, recognised by the first argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindlex::ee {

struct ElectricalMode {
    std::string_view flag;
    int (*run)(const std::vector<std::string>& operands);  // answers the exit status
};

// The mode whose flag the first argument (after the program) equals byte for byte, or null.
// An argument that is not UTF-8 can equal no flag, so it selects no mode.
const ElectricalMode* find_electrical_mode(const std::vector<std::string>& arguments);

}  // namespace brindlex::ee
