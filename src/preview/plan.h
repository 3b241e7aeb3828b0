// Planning a development-server preview: the package folder, the package manager's command and
// a free loopback port, read from the project's package.json. Nothing in the project is run.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "lib/result.h"

namespace brindlex {

struct PreviewLaunch {
    std::string cwd;      // the absolute package folder to run the command in
    int port = 0;         // the loopback port the server is told to use
    std::string command;  // for a login-shell terminal
    std::string script;   // the project's dev script, trimmed, shown to the user
};

// `arguments` has passed the browser call rule: null, {} or {"folder": relative text}.
// Failures carry the text the agent reads.
Result<PreviewLaunch> plan_preview_launch(const std::string& working_folder, const nlohmann::json& arguments);

// {"cwd","port","command","script"}
nlohmann::json preview_launch_json(const PreviewLaunch& launch);

}  // namespace brindlex
