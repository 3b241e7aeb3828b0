// The deployment scan: the small configuration files of a project and its workspace folders
// (manifests, hosting and container configuration, deploy scripts, lockfiles, CI workflows),
// read under fixed limits and keyed by folder, for the interface's deployment planner. Nothing
// is parsed here; what had to be skipped comes back as warnings.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "lib/result.h"

namespace brindlex {

struct DeploymentScan {
    // Folder key ("." for the root) → file key (relative to the folder) → text ("" for files
    // recorded by presence). Both levels in byte order of their keys.
    std::map<std::string, std::map<std::string, std::string>> projects;
    std::vector<std::string> warnings;  // in the order they arose
};

inline constexpr std::size_t kDeployFileLimit = 196'608;     // bytes of one file read
inline constexpr std::size_t kDeployTotalLimit = 3'145'728;  // bytes read by one scan
inline constexpr std::size_t kDeployWorkflowLimit = 32;      // workflow files of one folder
inline constexpr std::size_t kDeployFolderLimit = 128;       // folders with results, the root counted
inline constexpr std::size_t kDeployWalkLimit = 800;         // folders the walk yields
inline constexpr int kDeployWalkDepth = 5;                   // levels below the root

// `folders` are workspace folders relative to the root, or absolute under it. Fails only with
// "Choose a project folder to scan.", "Too many subprojects to plan together." or the text of
// an error resolving the root.
Result<DeploymentScan> deployment_scan(const std::string& root, const std::vector<std::string>& folders);

// The answer as the interface reads it: {"projects": {...}, "warnings": [...]}.
std::string deployment_scan_json(const DeploymentScan& scan);

}  // namespace brindlex
