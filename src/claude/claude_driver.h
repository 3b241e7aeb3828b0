// The Claude Code protocol driver: one turn of one run, spoken over the child's standard streams
// in stream-JSON. It performs the handshake, announces the models and commands, writes the
// prompt, forwards the conversation, settles or relays permission requests, serves the host
// commands of the turn and ends at the turn's result.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "transport/inbox.h"

namespace brindlex::claude {

// The driver's ways into the world, so that its logic runs against a real child or a test.
struct DriverPorts {
    // One compact JSON line to the child's standard input; fails with the write error's text.
    std::function<Result<void>(const nlohmann::json&)> write;
    // One `agent://line` to the interface; failures are not the driver's concern.
    std::function<void(const nlohmann::json&)> emit;
    // The user message's content (prompt and attached screenshots).
    std::function<Result<nlohmann::json>()> user_content;
    // The permission-request line with its allowance offer attached.
    std::function<nlohmann::json(nlohmann::json line)> offer_allowance;
    // The browser-tool verdict for a tool of the run's own tool server (name without prefix).
    std::function<bool(std::string_view tool, const nlohmann::json& input)> browser_tool_allowed;
};

struct DriverTimings {
    std::chrono::nanoseconds start_deadline = std::chrono::seconds(45);
    std::chrono::nanoseconds suggestion_wait = std::chrono::milliseconds(1500);
};

struct SessionOptions {
    std::string access;               // "plan", "auto", "edits" or "full"
    bool prompt_suggestions = false;  // the run asked for a suggestion after the turn
    DriverTimings timings;
};

// Runs the protocol until the turn's end, a stop request or a failure. The caller has started
// the stdout reader into `inbox` and closes the child afterwards. Success: the turn ended or was
// stopped; a failure is the run's error text.
Result<void> run_claude_session(const SessionOptions& options, const DriverPorts& ports, InboxReceiver& inbox);

}  // namespace brindlex::claude
