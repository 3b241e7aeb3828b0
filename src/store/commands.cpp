// Commands of the store module.
#include "lib/command.h"

namespace brindlex {

void register_store_commands(CommandTable& table) {
    (void)table;
}

}  // namespace brindlex
