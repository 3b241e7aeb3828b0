// TurnRequest, the one argument of agent_send: what the interface asks a run to do.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"
#include "screenshots/screenshot.h"

namespace brindlex {

// The workspace folder of a multi-folder project: `folder` relative to the project `root`.
struct Focus {
    std::string root;
    std::string folder;
};

struct TurnRequest {
    std::string thread_id;
    std::string run_id;
    std::string provider;  // "claude", "codex", "antigravity", "shell" or "superbuild"
    std::string cwd;
    std::optional<Focus> workspace;
    bool browser = false;
    bool prompt_suggestions = false;
    bool compact = false;
    std::optional<std::vector<std::string>> deployment_targets;
    std::vector<Screenshot> screenshots;
    std::string prompt;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::string access;  // "plan", "auto", "edits" or "full"
    std::optional<std::string> resume;
    std::optional<std::string> binary;
};

// The reader's reason on failure ("missing field `threadId`"), for the dispatcher's text.
Result<TurnRequest> decode_turn_request(const nlohmann::json& value);

// Claude Code and Codex runs have a protocol driver and an inbox.
bool is_structured_provider(const std::string& provider);
bool is_plain_run(const std::string& provider);  // "shell" and "superbuild"

}  // namespace brindlex
