// agent_oneshot: one short, non-interactive answer from an agent's command-line tool (thread
// titles, summaries, helper-model classifications, commit messages).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace brindlex {

struct OneshotRequest {
    std::string provider;
    std::optional<std::string> model;
    std::string prompt;
    std::string input;
    std::optional<std::string> cwd;
    std::optional<std::string> binary;
    bool for_title = false;
};

// The text the agent receives: the prompt, then the input inside <input> tags.
std::string oneshot_prompt_text(const std::string& prompt, const std::string& input);

struct OneshotCommand {
    std::vector<std::string> args;
    std::optional<std::string> stdin_text;
};
// The provider's arguments and standard input; nothing for an unknown provider.
std::optional<OneshotCommand> oneshot_command(const OneshotRequest& request);

// The text of the first completed agent message in Codex's JSON event stream.
Result<std::string> codex_agent_message(const std::string& events);

Result<std::string> agent_oneshot(const OneshotRequest& request);

}  // namespace brindlex
