// The stdout reader thread of a Claude Code or Codex run: each line of the child's standard
// output that holds one JSON value becomes a Line message in the run's inbox, and the end of
// the output one Closed message.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

#include "lib/result.h"
#include "transport/agent_process.h"
#include "transport/inbox.h"

namespace brindlex {

inline constexpr int kMaxJsonDepth = 128;

// One JSON value with white space around it allowed and nesting at most 128 deep.
std::optional<nlohmann::json> parse_json_line(std::string_view line);

// The thread body: reads until the output ends, the child writes a line that is not UTF-8, or
// the inbox's receiver has gone (then without Closed).
void read_json_lines(UniqueFd stdout_pipe, InboxSender sender);

// Takes the child's standard output (which must still be there) and starts the thread.
Result<void> spawn_stdout_reader(AgentChild& child, InboxSender sender);

}  // namespace brindlex
