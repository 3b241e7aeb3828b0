// Commands of the screenshots module.
#include "lib/command.h"

namespace brindlex {

void register_screenshots_commands(CommandTable& table) {
    (void)table;
}

}  // namespace brindlex
