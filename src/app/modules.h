// What the modules plug into the application: their commands. The modules own the interface (a
// command table); this is the one place that fills it.
#pragma once

#include "lib/command.h"

namespace brindlex {

// Every module's commands (commands.cpp).
void register_all_commands(CommandTable& table);

}  // namespace brindlex
