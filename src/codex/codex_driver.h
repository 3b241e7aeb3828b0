// The Codex protocol driver: one turn of one run, spoken to `codex app-server` in JSON-RPC over
// the child's standard streams. It performs the handshake, starts or resumes the Codex thread,
// announces the session, starts the turn (or a compaction), forwards its own thread's
// notifications, settles or relays server requests, serves steering, answers and stops, and ends
// at the turn's completion.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "transport/inbox.h"

namespace brindlex::codex {

// The driver's ways into the world, so that its logic runs against a real child or a test.
struct DriverPorts {
    // One compact JSON line to the child's standard input; fails with the write error's text.
    std::function<Result<void>(const nlohmann::json&)> write;
    // One `agent://line` to the interface; failures are not the driver's concern.
    std::function<void(const nlohmann::json&)> emit;
    // The turn's input items (attached screenshots, then the prompt).
    std::function<Result<nlohmann::json>()> turn_input;
    // The relayed request line with its allowance offer attached.
    std::function<nlohmann::json(nlohmann::json line)> offer_allowance;
    // The browser-tool verdict for a tool call of the run's own tool server.
    std::function<bool(std::string_view tool, const nlohmann::json& arguments)> browser_tool_allowed;
};

struct SessionOptions {
    std::string cwd;
    std::string access;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<std::string> resume;
    bool compact = false;
    std::chrono::nanoseconds start_deadline = std::chrono::seconds(60);
};

// Runs the protocol until the turn completes, a stop request or a failure. The caller has started
// the stdout reader into `inbox` and closes the child afterwards. Success: the turn completed or
// was stopped; a failure is the run's error text.
Result<void> run_codex_session(const SessionOptions& options, const DriverPorts& ports, InboxReceiver& inbox);

}  // namespace brindlex::codex
