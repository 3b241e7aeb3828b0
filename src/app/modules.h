// What the modules plug into the application: their commands, and the protocol drivers of the
// agent runs. The modules own the interfaces (a command table, the drivers' registration); this
// is the one place that fills them.
#pragma once

#include "lib/command.h"

namespace brindlex {

// Every module's commands (commands.cpp).
void register_all_commands(CommandTable& table);

// The Claude Code and Codex drivers, under the providers' ids (drivers.cpp). Start-up, once.
void register_protocol_drivers();

}  // namespace brindlex
