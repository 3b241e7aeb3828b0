// The deployment command: the scan of a project and its workspace folders, on the pool.
#include "deployment/deployment_scan.h"
#include "lib/command.h"

namespace brindlex {
namespace {

CommandResult deployment_scan_command(const CommandCall& call) {
    Args args(call);
    std::string root = TRY(args.required<std::string>("root"));
    auto folders = TRY(args.required<std::vector<std::string>>("folders"));
    DeploymentScan scan = TRY(deployment_scan(root, folders));
    return CommandValue{JsonText{deployment_scan_json(scan)}};
}

}  // namespace

void register_deployment_commands(CommandTable& table) {
    table.add("deployment_scan", Runs::Task, deployment_scan_command);
}

}  // namespace brindlex
