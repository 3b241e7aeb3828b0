// Running the agent tools for their catalogues. Each call starts its own child and ends it
// before returning; nothing is shared between calls.
#include "catalogs/catalogs.h"

#include <utility>

#include "agent/request/agent_binary.h"
#include "catalogs/catalog_parse.h"
#include "claude/claude_protocol.h"
#include "codex/codex_protocol.h"
#include "codex/codex_session.h"
#include "transport/agent_process.h"
#include "transport/inbox.h"
#include "transport/stderr_tail.h"
#include "transport/stdout_reader.h"
#include "util/process/runner.h"

namespace brindlex::catalogs {

using nlohmann::json;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kModelPageSize = 100;
constexpr std::size_t kMostModelsBeforeNextPage = 999;

const json* member(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

bool has_error(const json& response) {
    const json* error = member(response, "error");
    return error && !error->is_null();
}

// The state of one app-server exchange: what has been read and what is still awaited.
struct CodexExchange {
    bool usage = false;
    ordered_json models = ordered_json::array();
    std::optional<std::string> model_error;
    std::optional<ordered_json> limits;
    std::optional<std::string> usage_error;
    bool models_done = false;
    bool limits_done = false;

    ordered_json result() const {
        ordered_json out = ordered_json::object();
        out["models"] = models;
        if (model_error) out["modelError"] = *model_error;
        if (limits) out["limits"] = *limits;
        if (usage_error) out["usageError"] = *usage_error;
        return out;
    }
};

// Sends a request to the tool. A tool that has stopped reading (it exited, or closed its input)
// fails the write with a broken pipe whenever it ends before the write: that is no failure of the
// exchange but a tool that answers nothing more, which the reading loop sees when its output
// ends, so the write's outcome is not kept.
void send(const UniqueFd& input, const json& value) { (void)write_json_line(input, value); }

// Handles one line; a failure ends the command.
Result<void> on_codex_line(CodexExchange& exchange, const UniqueFd& input, const json& line) {
    if (!line.is_object()) return {};
    if (line.contains("method") && line.contains("id")) {
        (void)codex::reply_unhandled_request(input, line["id"]);
        return {};
    }
    const std::string* id = codex::text_member(line, "id");
    if (!id) return {};
    const json* result = member(line, "result");
    static const json kNull;
    if (!result) result = &kNull;
    if (*id == codex::kInitId) {
        if (has_error(line)) return fail(codex::rpc_error_text(line));
        send(input, codex::initialized_notification());
        send(input, {{"id", "models"},
                     {"method", "model/list"},
                     {"params", {{"limit", kModelPageSize}, {"includeHidden", false}}}});
        if (exchange.usage)
            send(input, {{"id", "limits"}, {"method", "account/rateLimits/read"}, {"params", json::object()}});
    } else if (*id == "models") {
        const json* data = member(*result, "data");
        if (!data || !data->is_array()) {
            exchange.model_error = codex::rpc_error_text(line);
            exchange.models_done = true;
            return {};
        }
        for (const auto& entry : *data) {
            const json* hidden = member(entry, "hidden");
            if (hidden && hidden->is_boolean() && hidden->get<bool>()) continue;
            exchange.models.push_back(codex_model(entry));
        }
        const std::string* cursor = codex::text_member(*result, "nextCursor");
        if (cursor && !cursor->empty() && exchange.models.size() <= kMostModelsBeforeNextPage) {
            send(input, {{"id", "models"},
                         {"method", "model/list"},
                         {"params", {{"limit", kModelPageSize}, {"cursor", *cursor}}}});
        } else {
            exchange.models_done = true;
        }
    } else if (*id == "limits") {
        if (has_error(line)) {
            exchange.usage_error = codex::rpc_error_text(line);
        } else {
            const json* rate_limits = member(*result, "rateLimits");
            const json* by_id = member(*result, "rateLimitsByLimitId");
            ordered_json limits = ordered_json::object();
            limits["rateLimits"] = rate_limits ? ordered(*rate_limits) : ordered_json();
            limits["rateLimitsByLimitId"] = by_id ? ordered(*by_id) : ordered_json();
            exchange.limits = std::move(limits);
        }
        exchange.limits_done = true;
    }
    return {};
}

}  // namespace

Result<ordered_json> codex_info(const std::optional<std::string>& binary, bool usage,
                                std::chrono::nanoseconds deadline) {
    std::string program = TRY(resolve_agent_binary("codex", binary));
    AgentChild child = TRY(spawn_agent_process(AgentCommand{program, {"app-server"}, ".", {}}));
    // The error output is never shown, but it must be drained so the child never blocks on it.
    auto tail = spawn_stderr_tail(std::move(child.stderr_pipe));
    (void)tail;
    auto [sender, inbox] = make_inbox();
    auto stop = [&] { stop_agent_process(child); };
    if (auto started = spawn_stdout_reader(child, std::move(sender)); !started.ok()) {
        stop();
        return std::move(started).error();
    }
    CodexExchange exchange;
    exchange.usage = usage;
    exchange.limits_done = !usage;
    (void)codex::codex_initialize(child.stdin_pipe);  // a tool that exits at once: see send()
    Result<void> outcome;
    auto until = Clock::now() + deadline;
    while (outcome.ok() && !(exchange.models_done && exchange.limits_done)) {
        auto message = recv_message_timeout(inbox, std::max(Clock::duration::zero(), until - Clock::now()));
        if (!message) break;
        auto* line = std::get_if<TransportMessage::Line>(&message->kind);
        if (!line) break;  // Closed: the output has ended
        outcome = on_codex_line(exchange, child.stdin_pipe, line->value);
    }
    stop();
    if (!outcome.ok()) return std::move(outcome).error();
    if (!exchange.models_done) exchange.model_error = "Couldn't read the Codex model list";
    if (!exchange.limits_done) exchange.usage_error = "Couldn't read Codex usage";
    return exchange.result();
}

Result<ordered_json> claude_models(const std::optional<std::string>& binary) {
    std::string program = TRY(resolve_agent_binary("claude", binary));
    TimedRun run;
    run.program = program;
    run.args = {"-p",
                "--bare",
                "--strict-mcp-config",
                "--no-session-persistence",
                "--input-format",
                "stream-json",
                "--output-format",
                "stream-json",
                "--verbose",
                "--tools",
                ""};
    run.timeout_seconds = kClaudeModelsDeadlineSeconds;
    run.stdin_bytes = claude::initialize_request().dump() + "\n";
    CommandOutput output = TRY(run_command(run));
    return claude_models_from_output(output.stdout_text);
}

Result<ordered_json> agy_models(const std::optional<std::string>& binary) {
    std::string program = TRY(resolve_agent_binary("antigravity", binary));
    std::string output = TRY(probe_cli(program, {"models"}).get());
    return agy_models_from_output(output);
}

Result<ordered_json> agy_usage(const std::optional<std::string>& binary) {
    std::string program = TRY(resolve_agent_binary("antigravity", binary));
    std::string output = TRY(probe_cli(program, {"usage", "--json"}).get());
    return agy_usage_from_output(output);
}

}  // namespace brindlex::catalogs
