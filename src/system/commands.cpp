// Commands of the system module.
#include "lib/command.h"

namespace brindlex {

void register_system_commands(CommandTable& table) {
    (void)table;
}

}  // namespace brindlex
