// Commands of the updates module.
#include "lib/command.h"

namespace brindlex {

void register_updates_commands(CommandTable& table) {
    (void)table;
}

}  // namespace brindlex
