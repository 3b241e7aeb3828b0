// The run thread: protocol drivers or output pumps, then the end of the run in its fixed order.
#include "agent/run/run_thread.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <nlohmann/json.hpp>

#include "agent/run/drivers.h"
#include "agent/output_chunks.h"
#include "agent/run/agent_run.h"
#include "lib/events.h"
#include "transport/detached_thread.h"
#include "transport/line_reader.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Runs one agent turn on a thread of its own and closes it. start_run_thread moves the context
// into the thread, and run_agent_turn picks one of three ways to drive the child: a registered
// protocol driver, whole lines for Antigravity, or chunks for the other plain providers. Each
// gives back an Outcome once the output is over or the driver has returned. The shared ending then
// stops the bridge, drops the registry entry, collects standard error and sends the exit event
// last.
constexpr auto kStderrTailWait = std::chrono::milliseconds(300);
constexpr std::size_t kPieceSize = 8192;

// Exit status of a plain run; nothing when a signal ended it or the wait failed.
std::optional<int> exit_code(ChildProcess& process) {
    auto status = process.wait();
    if (!status.ok() || *status < 0) return std::nullopt;
    return *status;
}

// The two pumps leave `driver` successful, so exit_stderr passes their tail on unchanged.
struct Outcome {
    std::optional<int> code;
    Result<void> driver;  // a failure only from a protocol driver
};

Outcome drive_structured(RunContext& context, const RunEvents& events) {
    // Stands when no driver is registered for the provider: the run then ends with code 1 and this
    // text as its error.
    Result<void> outcome = fail("Unknown agent");
    if (ProtocolDriver driver = protocol_driver(context.request.provider)) {
        DriverSession session{context.request, context.child, context.sender, context.inbox, events};
        outcome = driver(session);
    }
    // From here on agent_control and agent_stop find nobody to read their messages.
    context.inbox.close();
    stop_agent_process(context.child);
    // Braced initializers are evaluated left to right, so ok() is read before the outcome is moved
    // from.
    return {outcome.ok() ? 0 : 1, std::move(outcome)};
}

Outcome pump_chunks(RunContext& context, const RunEvents& events) {
    // Closes the child's standard input, so an agent that reads it sees end of file instead of
    // waiting.
    context.child.stdin_pipe.reset();
    UniqueFd out = std::move(context.child.stdout_pipe);
    OutputChunker chunker;
    char piece[kPieceSize];
    for (;;) {
        ssize_t n = ::read(out.get(), piece, sizeof piece);
        // A signal can interrupt the read without ending the output, so the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string chunk = chunker.take(std::string_view(piece, static_cast<std::size_t>(n)));
        if (!chunk.empty()) events.line(chunk);
    }
    // Closed before exit_code waits: after a read error, a child still writing could otherwise
    // block on a full pipe and never exit.
    out.reset();
    if (std::string rest = chunker.finish(); !rest.empty()) events.line(rest);
    if (chunker.capped()) events.line(kOutputCappedNotice);
    return {exit_code(context.child.process), {}};
}

Outcome pump_lines(RunContext& context, const RunEvents& events) {
    context.child.stdin_pipe.reset();
    LineReader reader(std::move(context.child.stdout_pipe));
    while (auto line = reader.next_line()) {
        std::string_view text(*line);
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        std::string decoded = utf8_lossy(text);
        std::string_view trimmed = trim_whitespace(decoded);
        if (!trimmed.empty()) events.line(trimmed);
    }
    reader.close();
    return {exit_code(context.child.process), {}};
}

// dump() throws on text that is not UTF-8. The empty string then tells the emitters to send
// nothing; a serialized object is never empty.
std::string payload_text(const nlohmann::ordered_json& payload) {
    try {
        return payload.dump();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

void emit_agent_line(const std::string& thread_id, const std::string& run_id, std::string_view line) {
    nlohmann::ordered_json payload;
    payload["threadId"] = thread_id;
    payload["runId"] = run_id;
    payload["line"] = std::string(line);
    if (auto text = payload_text(payload); !text.empty()) emit_event(kAgentLineEvent, std::move(text));
}

void emit_agent_exit(const std::string& thread_id, const std::string& run_id, std::optional<int> code,
                     std::string_view stderr_text) {
    nlohmann::ordered_json payload;
    payload["threadId"] = thread_id;
    payload["runId"] = run_id;
    payload["code"] = code ? nlohmann::ordered_json(*code) : nlohmann::ordered_json(nullptr);
    payload["stderr"] = std::string(stderr_text);
    if (auto text = payload_text(payload); !text.empty()) emit_event(kAgentExitEvent, std::move(text));
}

std::string exit_stderr(const Result<void>& driver_outcome, const std::string& tail) {
    if (driver_outcome.ok()) return tail;
    const std::string& failure = driver_outcome.message();
    // Only this wording brings in the tail: "Agent closed before replying" with the tail " no
    // login " gives that text, a new line and "no login", while "Unknown agent" is returned alone
    // whatever the tail holds.
    if (failure.find("closed before") == std::string::npos) return failure;
    std::string_view trimmed = trim_whitespace(tail);
    if (trimmed.empty()) return failure;
    return failure + "\n" + std::string(trimmed);
}

void run_agent_turn(RunContext context) {
    RunEvents events{context.request.thread_id, context.request.run_id};
    Outcome outcome = context.structured                          ? drive_structured(context, events)
                      : context.request.provider == "antigravity" ? pump_lines(context, events)
                                                                  : pump_chunks(context, events);

    if (context.bridge) stop_run_bridge(*context.bridge);
    {
        // Erased before the exit event goes out, so a listener that starts the thread's next turn
        // on that event does not meet this run's entry.
        std::lock_guard guard(context.agents->lock);
        context.agents->map.erase(context.request.thread_id);
    }
    // The wait is bounded so that a standard error that stays open cannot hold back the exit
    // event; without a value the tail counts as empty.
    auto tail = context.stderr_tail.wait_for(kStderrTailWait);
    std::string tail_text = tail.value.value_or(std::string());
    emit_agent_exit(events.thread_id, events.run_id, outcome.code, exit_stderr(outcome.driver, tail_text));
}

Result<void> start_run_thread(RunContext context) {
    // `mutable` is needed because a const capture could only be copied, not moved, into
    // run_agent_turn.
    return spawn_detached([context = std::move(context)]() mutable { run_agent_turn(std::move(context)); });
}

}  // namespace brindlex
