// The Claude Code driver's state machine: one pass over the inbox, one message at a time, in
// arrival order. It alone writes the child's input and owns the pending requests, so nothing
// here is locked.
#include "claude/claude_driver.h"
#include "util/json_members.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/run/pending_requests.h"
#include "claude/claude_protocol.h"

namespace brindlex::claude {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

using json_members::member;
using json_members::member_or_null;
using json_members::text_equals;

// Failure text for the whole startup phase: the session returns it whenever the deadline passes
// before the prompt has been written, even if other lines have arrived by then.
constexpr const char* kStartTimeout = "Timed out starting Claude Code. Check the CLI in Settings.";

// What handling one message means for the loop.
enum class Next { Continue, Finished };
using Step = Result<Next>;

// Holds the state of a single turn. Options, ports and inbox are kept by reference, so they must
// outlive run(); the pending requests and both flags start fresh with each object, which is why an
// object serves one turn only.
class Session {
  public:
    Session(const SessionOptions& options, const DriverPorts& ports, InboxReceiver& inbox)
        : options_(options), ports_(ports), inbox_(inbox) {}

    Result<void> run() {
        // The deadline is a fixed point in time, so lines that arrive during startup don't extend
        // it. With the default 45 seconds, a message handled at second 30 leaves 15 for the rest
        // of the handshake.
        auto start_deadline = Clock::now() + options_.timings.start_deadline;
        TRY_VOID(ports_.write(initialize_request()));
        for (;;) {
            std::optional<TransportMessage> message;
            // Once the prompt is out there is no time limit, because a turn may run long or wait
            // for the user's decision. From then on only a message or a closed inbox wakes the
            // loop.
            if (started_) {
                message = inbox_.recv();
                if (!message) return fail("Connection to Claude Code closed");
            } else {
                // A deadline already passed would give a negative wait, so the remainder is
                // clamped to zero.
                auto left = std::max(Clock::duration::zero(), start_deadline - Clock::now());
                message = recv_message_timeout(inbox_, left);
                if (!message) return fail(kStartTimeout);
            }
            // Picks the handle() overload for the message's kind. The reference isn't const, so
            // the Line overload can move the JSON out.
            Step step = std::visit([&](auto& kind) { return handle(kind); }, message->kind);
            if (!step.ok()) return std::move(step).error();
            if (*step == Next::Finished) return {};
        }
    }

  private:
    Step handle(TransportMessage::Line& line) {
        switch (classify_line(line.value)) {
            case LineKind::Forward:
                ports_.emit(line.value);
                return Next::Continue;
            case LineKind::Result:
                return on_result(line.value);
            case LineKind::PromptSuggestion:
                if (options_.prompt_suggestions) {
                    ports_.emit(line.value);
                    // Remembered so that on_result() doesn't wait for a suggestion that came
                    // before the result.
                    suggestion_seen_ = true;
                }
                return Next::Continue;
            case LineKind::ControlRequest:
                return on_control_request(std::move(line.value));
            case LineKind::ControlResponse:
                // Only the first successful handshake counts. A later control response is ignored,
                // otherwise the prompt could be written twice.
                return started_ ? Step(Next::Continue) : on_initialize_response(line.value);
            case LineKind::CancelRequest:
                // Once the entry is gone, a late answer from the host gets "This request has
                // expired" instead of being written to the child. The line is still emitted so
                // that the interface learns of the cancellation.
                pending_.take_pending_request(member_or_null(line.value, "request_id"));
                ports_.emit(line.value);
                return Next::Continue;
            case LineKind::Drop:
                return Next::Continue;
        }
        return Next::Continue;
    }

    Step handle(TransportMessage::Host& host) {
        // A failed command is reported to the host alone; the turn goes on either way.
        host.reply.send(on_host_command(host.command));
        return Next::Continue;
    }

    Step handle(TransportMessage::Stop&) {
        // The turn ends here whether or not the child still hears the interrupt; the run thread
        // stops the child either way.
        (void)ports_.write(interrupt_request());
        return Next::Finished;
    }

    Step handle(TransportMessage::Closed&) { return fail("Claude Code closed before sending a result"); }

    Step on_initialize_response(const json& line) {
        const json* response = member(line, "response");
        // A response to some other request isn't an answer to the handshake, so the loop keeps
        // waiting under the same deadline.
        if (!response || !response->is_object() || !text_equals(member(*response, "request_id"), kInitRequestId))
            return Next::Continue;
        if (text_equals(member(*response, "subtype"), "error")) {
            const json* error = member(*response, "error");
            return fail(error && error->is_string() ? error->get<std::string>() : "Claude Code didn't initialize");
        }
        ports_.emit(catalog_line(member_or_null(*response, "response")));
        // The content is asked for only after the handshake has succeeded; if it can't be built,
        // the session fails with no prompt sent.
        auto content = ports_.user_content();
        if (!content.ok()) return std::move(content).error();
        TRY_VOID(ports_.write(user_message(std::move(*content))));
        // Set last, so the startup deadline still holds until the prompt has been written.
        started_ = true;
        return Next::Continue;
    }

    // Takes the line by value because its last step moves it on. `request`, `input` and `tool`
    // point into it and are valid only until that move.
    Step on_control_request(json line) {
        json request_id = member_or_null(line, "request_id");
        const json* request = member(line, "request");
        if (!request || !text_equals(member(*request, "subtype"), "can_use_tool")) {
            TRY_VOID(ports_.write(unsupported_response(request_id)));
            return Next::Continue;
        }
        const json* input = member(*request, "input");
        const json* tool = member(*request, "tool_name");
        bool input_is_object = input && input->is_object();

        // The run's own browser tools are settled by the browser-tool verdict alone.
        if (request_id.is_string() && input_is_object && tool && tool->is_string()) {
            const auto& name = tool->get_ref<const std::string&>();
            // A refusal by the verdict isn't a denial: the call falls through to the checks below
            // like any other tool. An approved call is answered at once, never becomes pending and
            // isn't shown, even in "plan".
            if (std::string_view(name).starts_with(kBrowserToolPrefix) &&
                ports_.browser_tool_allowed(std::string_view(name).substr(kBrowserToolPrefix.size()), *input)) {
                TRY_VOID(ports_.write(allow_with_input(request_id, *input)));
                return Next::Continue;
            }
        }
        bool question = is_question(*request);
        // In "plan" access only questions reach the user: a request for another tool is denied
        // here, while "AskUserQuestion" is relayed. An ID that isn't text or an input that isn't
        // an object is denied in every mode, so pending entries always have both.
        if (!request_id.is_string() || !input_is_object || (options_.access == "plan" && !question)) {
            TRY_VOID(ports_.write(claude_deny_response(request_id)));
            return Next::Continue;
        }
        // Must come before the emit, both because `request` points into the line that is moved
        // there and so that the entry exists when the host answers. A repeated ID ends the turn,
        // since an answer could no longer be matched to one request.
        if (pending_.register_pending_request(request_id, *request))
            return fail("Claude repeated a pending request ID");
        ports_.emit(ports_.offer_allowance(std::move(line)));
        return Next::Continue;
    }

    HostReply on_host_command(const HostCommand& command) {
        return std::visit(
            [&](const auto& kind) -> HostReply {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, HostCommand::Steer>) {
                    return fail("Queue a follow-up for Claude Code");
                } else {
                    const auto* entry = pending_.find(kind.id);
                    if (!entry) return fail("This request has expired");
                    Result<json> message = [&] {
                        // Steer was handled above, so any kind other than Approval is taken as a
                        // set of answers and must have `id` and `answers`.
                        if constexpr (std::is_same_v<Kind, HostCommand::Approval>)
                            return approval_message(entry->first, entry->second, kind.allow);
                        else
                            return answers_message(entry->first, entry->second, kind.answers);
                    }();
                    if (!message.ok()) return std::move(message).error();
                    TRY_VOID(ports_.write(*message));
                    // Removed only after the write succeeded. A misfit answer or failed write
                    // returns earlier and leaves the request pending, so the user can answer
                    // again. `entry` must not be used after this.
                    pending_.take_pending_request(kind.id);
                    return {};
                }
            },
            command.kind);
    }

    Step on_result(const json& line) {
        // Emitted before any wait, so the interface sees the turn's result without the suggestion
        // delay.
        ports_.emit(line);
        if (options_.prompt_suggestions && !suggestion_seen_ && text_equals(member(line, "subtype"), "success"))
            forward_prompt_suggestion();
        return Next::Finished;
    }

    // A suggestion follows the result closely when it comes at all; anything else that arrives
    // in the window belongs to a turn that is over.
    void forward_prompt_suggestion() {
        // One deadline covers the whole window: lines that are skipped don't renew it. With the
        // default 1500 ms, an unrelated line at 400 ms leaves 1100 ms.
        auto deadline = Clock::now() + options_.timings.suggestion_wait;
        for (;;) {
            auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return;
            auto message = recv_message_timeout(inbox_, left);
            if (!message) return;
            auto* line = std::get_if<TransportMessage::Line>(&message->kind);
            if (!line) return;  // a host command discarded here closes its reply channel unanswered
            if (text_equals(member(line->value, "type"), "prompt_suggestion")) {
                ports_.emit(line->value);
                return;
            }
        }
    }

    const SessionOptions& options_;
    const DriverPorts& ports_;
    InboxReceiver& inbox_;
    PendingRequests pending_;
    // Switches run() from the timed wait to the unlimited one and makes further control responses
    // ignored.
    bool started_ = false;
    bool suggestion_seen_ = false;
};

}  // namespace

Result<void> run_claude_session(const SessionOptions& options, const DriverPorts& ports, InboxReceiver& inbox) {
    return Session(options, ports, inbox).run();
}

}  // namespace brindlex::claude
