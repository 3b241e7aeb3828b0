// The one list of modules that serve commands. A module adds its rows in its own
// register_*_commands; adding a module adds one line here.
#include "app/modules.h"

namespace brindlex {

// Fills one command table by passing it to each module's registration function in turn. The
// functions are declared here, so a new module needs both a declaration and a call: a declaration
// alone compiles but leaves the module's commands out of the table. Each definition must sit in
// this namespace with exactly this signature, or the program does not link.
void register_store_commands(CommandTable&);
void register_system_commands(CommandTable&);
void register_account_commands(CommandTable&);
void register_updates_commands(CommandTable&);
void register_agent_commands(CommandTable&);
void register_screenshots_commands(CommandTable&);
void register_catalogs_commands(CommandTable&);
void register_fs_commands(CommandTable&);
void register_git_commands(CommandTable&);
void register_browser_mcp_commands(CommandTable&);
void register_preview_commands(CommandTable&);
void register_pty_commands(CommandTable&);
void register_browser_commands(CommandTable&);
void register_workspace_commands(CommandTable&);
void register_migrations_commands(CommandTable&);
void register_deployment_commands(CommandTable&);
void register_ee_commands(CommandTable&);

// The modules all receive the same table by reference, and their calls run in the order written.
void register_all_commands(CommandTable& table) {
    register_store_commands(table);
    register_system_commands(table);
    register_account_commands(table);
    register_updates_commands(table);
    register_agent_commands(table);
    register_screenshots_commands(table);
    register_catalogs_commands(table);
    register_fs_commands(table);
    register_git_commands(table);
    register_browser_mcp_commands(table);
    register_preview_commands(table);
    register_pty_commands(table);
    register_browser_commands(table);
    register_workspace_commands(table);
    register_migrations_commands(table);
    register_deployment_commands(table);
    register_ee_commands(table);
}

}  // namespace brindlex
