// Commands of the agent module: starting, stopping and steering runs, and one-shot prompts.
#include "agent/oneshot_prompt.h"
#include "agent/request/turn_request.h"
#include "agent/run/agent_control.h"
#include "agent/run/agent_run.h"
#include "agent/run/agent_send.h"
#include "agent/run/agent_stop.h"
#include "lib/command.h"

namespace brindlex {
namespace {

// A bad `req` is answered as an invalid argument with the decoder's own message, and nothing is
// started. A failure of the start itself passes through TRY_VOID as it is; success replies null.
CommandResult send(const CommandCall& call) {
    Args args(call);
    nlohmann::json raw = TRY(args.value("req"));
    auto req = decode_turn_request(raw);
    if (!req.ok()) return args.invalid("req", req.message());
    TRY_VOID(start_agent_run(std::move(req).value(), agents_registry()));
    return null_reply();
}

// `runId` may be left out, and its absence is handed on as nullopt, unlike in control, which
// demands both ids. The reply is whatever agent_stop returns, as JSON.
CommandResult stop(const CommandCall& call) {
    Args args(call);
    std::string thread_id = TRY(args.required<std::string>("threadId"));
    auto run_id = TRY(args.optional<std::string>("runId"));
    return json_reply(nlohmann::json(agent_stop(agents_registry(), thread_id, run_id)));
}

CommandResult control(const CommandCall& call) {
    Args args(call);
    std::string thread_id = TRY(args.required<std::string>("threadId"));
    std::string run_id = TRY(args.required<std::string>("runId"));
    nlohmann::json raw = TRY(args.value("control"));
    auto command = decode_control(raw);
    // Decoding comes before the registry is used, so a malformed control never reaches a run.
    if (!command.ok()) return args.invalid("control", command.message());
    TRY_VOID(agent_control(agents_registry(), thread_id, run_id, std::move(command).value()));
    return null_reply();
}

CommandResult oneshot(const CommandCall& call) {
    Args args(call);
    OneshotRequest request;
    request.provider = TRY(args.required<std::string>("provider"));
    request.model = TRY(args.optional<std::string>("model"));
    request.prompt = TRY(args.required<std::string>("prompt"));
    request.input = TRY(args.required<std::string>("input"));
    request.cwd = TRY(args.optional<std::string>("cwd"));
    request.binary = TRY(args.optional<std::string>("binary"));
    // Left out, `forTitle` counts as false: the prompt then runs in `cwd` with no time limit,
    // while true means an empty folder and a timeout.
    request.for_title = TRY(args.optional<bool>("forTitle")).value_or(false);
    std::string text = TRY(agent_oneshot(request));
    return json_reply(nlohmann::json(text));
}

}  // namespace

void register_agent_commands(CommandTable& table) {
    table.add("agent_send", Runs::MainThread, send);
    table.add("agent_stop", Runs::MainThread, stop);
    table.add("agent_control", Runs::Task, control);
    // agent_oneshot waits for the child to finish, possibly without a limit, so on the main thread
    // it would hold up the window.
    table.add("agent_oneshot", Runs::Task, oneshot);
}

}  // namespace brindlex
