// Commands of the agent module.
#include "lib/command.h"

namespace brindlex {

void register_agent_commands(CommandTable& table) {
    (void)table;
}

}  // namespace brindlex
