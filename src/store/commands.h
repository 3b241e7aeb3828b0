// Registration of the store module's commands (store_read, store_read_latest, store_write,
// store_delete, usage_history).
#pragma once

#include "lib/command.h"

namespace brindlex {

void register_store_commands(CommandTable& table);

}  // namespace brindlex
