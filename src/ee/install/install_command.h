// The command ee_install: the installer for the interface, registered as the job "ee-setup" while
// it runs, with its progress as ee://install events.
#pragma once

#include <string>

#include "ee/install/installer.h"
#include "lib/command.h"

namespace brindlex::ee {

// The id the installer runs under in the job registry; ee_stop with it stops the installation.
inline constexpr const char* kSetupJobId = "ee-setup";

// {config: Paths, only: Tool word or null, allowBrew: boolean} → the installed tools' words.
CommandResult ee_install_command(const CommandCall& call);

// The ee://install payload: {tool, stage, bytes, total} in that order.
std::string install_event_json(const InstallProgress& progress);

}  // namespace brindlex::ee
