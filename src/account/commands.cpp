// Commands of the account module.
#include "lib/command.h"

namespace brindlex {

void register_account_commands(CommandTable& table) {
    (void)table;
}

}  // namespace brindlex
