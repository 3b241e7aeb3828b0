// The Codex driver's state machine: one pass over the inbox, one message at a time, in arrival
// order. It alone writes the child's input and owns the thread and turn ids, the pending requests
// and the steers awaiting Codex's answer, so nothing here is locked.
#include "codex/codex_driver.h"
#include "util/json_members.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/run/pending_requests.h"
#include "codex/codex_protocol.h"
#include "util/utf8.h"

namespace brindlex::codex {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

using json_members::member;
using json_members::member_or_null;

// Error text for a run whose turn id has not arrived by the start deadline; run() returns it as
// the run's failure.
constexpr const char* kStartTimeout = "Timed out starting Codex. Check the CLI and sign-in in Settings.";

// The member, or a shared null when absent: for reading without a copy.
const json& member_ref(const json& value, std::string_view key) {
    // Static, so the returned reference stays valid after the call when the member is missing.
    static const json kNull;
    const json* found = member(value, key);
    return found ? *found : kNull;
}

// The `id` text of an object member (`thread` of a result, `turn` of params), or nothing.
const std::string* nested_id(const json& value, std::string_view key) {
    // The returned pointer looks into the given JSON, so copy the text before that value is
    // changed or moved.
    const json* inner = member(value, key);
    return inner ? text_member(*inner, "id") : nullptr;
}

// Tells run() whether to read another message. Failures travel as the error side of Step, so
// Finished covers both a completed turn and a stop.
enum class Next { Continue, Finished };
using Step = Result<Next>;

// Holds the state of one turn. Progress shows in two ids: an empty thread_id_ means the thread
// response is still awaited, and an empty turn_id_ means the turn has not started. The handlers
// test these instead of keeping a separate state variable.
class Session {
  public:
    Session(const SessionOptions& options, const DriverPorts& ports, InboxReceiver& inbox)
        : options_(options), ports_(ports), inbox_(inbox) {}

    Result<void> run() {
        TRY_VOID(ports_.write(initialize_request()));
        // Fixed once, before the loop, so messages that arrive during the handshake do not extend
        // it. With 60 s allowed and a message handled at 59 s, the next wait is at most 1 s.
        auto start_deadline = Clock::now() + options_.start_deadline;
        for (;;) {
            std::optional<TransportMessage> message;
            if (turn_id_.empty()) {
                // Clamped at zero because handling a message may run past the deadline, which
                // would otherwise give a negative wait.
                auto left = std::max(Clock::duration::zero(), start_deadline - Clock::now());
                message = recv_message_timeout(inbox_, left);
                if (!message) return fail(kStartTimeout);
            } else {
                // Once the turn has an id there is no time limit: a turn may stay quiet for long
                // while it works or waits for the user.
                message = inbox_.recv();
                if (!message) return fail("Connection to Codex closed");
            }
            Step step = std::visit([&](auto& kind) { return handle(kind); }, message->kind);
            if (!step.ok()) return std::move(step).error();
            if (*step == Next::Finished) return {};
        }
    }

  private:
    Step handle(TransportMessage::Line& line) {
        switch (classify(line.value)) {
            case MessageKind::Response:
                return on_response(line.value);
            case MessageKind::Notification:
                return on_notification(line.value);
            case MessageKind::Request:
                // Moved rather than referenced, because a relayed request is handed on with its
                // allowance offer.
                return on_request(std::move(line.value));
        }
        return Next::Continue;
    }

    Step handle(TransportMessage::Host& host) {
        std::visit(
            [&](auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                // A steer gets the reply channel itself, since its answer comes later from Codex.
                // The other commands are settled at once by answer().
                if constexpr (std::is_same_v<Kind, HostCommand::Steer>)
                    steer(kind.text, host.reply);
                else
                    host.reply.send(answer(kind));
            },
            host.command.kind);
        // steer() returns nothing through the visitor, so it leaves a failed write in this member
        // and the run ends here with that error.
        return steer_write_error_ ? Step(std::move(*steer_write_error_)) : Step(Next::Continue);
    }

    Step handle(TransportMessage::Stop&) {
        // Before the turn has an id there is nothing to interrupt; the child is stopped anyway.
        if (turn_id_.empty()) return Next::Finished;
        // The answer to the interrupt is not awaited; the session ends as soon as the line is
        // written.
        TRY_VOID(ports_.write(interrupt_request(thread_id_, turn_id_)));
        return Next::Finished;
    }

    Step handle(TransportMessage::Closed&) { return fail("Codex closed before the turn finished"); }

    bool belongs_to_thread(const json& params) const {
        // Before the thread response arrives no message can be matched, so thread notifications
        // are dropped and requests get the unhandled reply.
        if (thread_id_.empty() || !params.is_object()) return false;
        const std::string* thread = text_member(params, "threadId");
        return thread && *thread == thread_id_;
    }

    Step on_response(const json& response) {
        const json* id = member(response, "id");
        const std::string* id_text = id && id->is_string() ? &id->get_ref<const std::string&>() : nullptr;
        const json* error = member(response, "error");
        // An explicit "error": null counts as success.
        bool failed = error && !error->is_null();
        if (id_text) {
            // Steers are looked up before the general error check, so a refused steer fails just
            // its own reply and the turn goes on. Erasing invalidates the iterator, hence the
            // immediate return.
            for (auto it = steers_.begin(); it != steers_.end(); ++it) {
                if (it->first != *id_text) continue;
                it->second.send(failed ? HostReply(fail(rpc_error_text(response))) : HostReply());
                steers_.erase(it);
                return Next::Continue;
            }
        }
        // An error on any response other than a steer's ends the run, even when its id is missing
        // or not text.
        if (failed) return fail(rpc_error_text(response));
        if (!id_text) return Next::Continue;
        const json& result = member_ref(response, "result");
        if (*id_text == kInitId) {
            // The initialized notification has to go out before the thread request, as the
            // handshake requires.
            TRY_VOID(ports_.write(initialized_notification()));
            auto request = thread_request({options_.cwd, options_.access, options_.model, options_.resume});
            if (!request.ok()) return std::move(request).error();
            TRY_VOID(ports_.write(*request));
        } else if (*id_text == kThreadId) {
            const std::string* thread = nested_id(result, "thread");
            if (!thread) return fail("Missing Codex thread ID");
            thread_id_ = *thread;
            // Emitted before the turn or compaction is requested, so the interface learns the
            // thread id, model and effort ahead of that turn's notifications.
            ports_.emit(session_line(thread_id_, result));
            if (options_.compact) {
                // Compaction works on an existing thread, so the run must have asked to resume one
                // and Codex must have returned that same id.
                if (!options_.resume || *options_.resume != thread_id_)
                    return fail("Cannot compact a different session");
                // The compact response has no branch here, so in this mode turn_id_ is set by the
                // turn/started notification.
                TRY_VOID(ports_.write(compact_request(thread_id_)));
            } else {
                // The input is built just now, after the thread exists; a failure to build it ends
                // the run before a turn is requested.
                auto input = ports_.turn_input();
                if (!input.ok()) return std::move(input).error();
                TRY_VOID(ports_.write(turn_start_request(thread_id_, std::move(*input), options_.effort)));
            }
        } else if (*id_text == kTurnId) {
            const std::string* turn = nested_id(result, "turn");
            if (!turn) return fail("Missing Codex turn ID");
            turn_id_ = *turn;
        }
        return Next::Continue;
    }

    Step on_notification(const json& note) {
        // classify() has already found a text method, so this pointer is not null.
        const std::string& method = *text_member(note, "method");
        const json& params = member_ref(note, "params");
        // Handled before the thread check because rate limits belong to the account and need not
        // name a thread.
        if (method == "account/rateLimits/updated") {
            ports_.emit(note);
            return Next::Continue;
        }
        if (!belongs_to_thread(params)) return Next::Continue;
        // This notification may come before the turn response, so whichever arrives first ends the
        // start wait. If it carries no turn id, turn_id_ stays empty and the deadline keeps
        // running.
        if (method == "turn/started" && turn_id_.empty()) {
            const std::string* turn = nested_id(params, "turn");
            turn_id_ = turn ? *turn : std::string();
        }
        const std::string* turn = text_member(params, "turnId");
        // Drops notifications of another turn on the same thread: with turn_id_ "t1", a turnId of
        // "t2" is skipped. One without a turnId passes.
        if (!turn_id_.empty() && turn && *turn != turn_id_) return Next::Continue;
        if (method == "turn/completed") {
            const std::string* completed = nested_id(params, "turn");
            // Here the id sits in params.turn.id, not in turnId, so the check above does not cover
            // it. Without a match the run continues.
            if (turn_id_.empty() || !completed || *completed != turn_id_) return Next::Continue;
            ports_.emit(note);
            return Next::Finished;
        }
        if (method == "serverRequest/resolved") {
            // Codex has closed the request itself, so it is forgotten; a later answer from the
            // user then gets "This request has expired".
            pending_.take_pending_request(member_ref(params, "requestId"));
            ports_.emit(note);
            return Next::Continue;
        }
        if (is_forwarded_notification(method)) ports_.emit(note);
        return Next::Continue;
    }

    Step on_request(json request) {
        // Copied, since it is still needed for replies while the request itself may be moved away.
        // params refers into the request and must not be used after that move.
        const json id = member_or_null(request, "id");
        const json& params = member_ref(request, "params");
        auto unhandled = [&]() -> Step {
            TRY_VOID(ports_.write(unhandled_reply(id)));
            return Next::Continue;
        };
        if (turn_id_.empty() || !belongs_to_thread(params)) return unhandled();
        // A confirmed browser tool call is accepted here without asking the user. With no tool
        // name, or a no from the port, the request goes on to the checks below.
        if (auto confirmation = browser_tool_confirmation(request, turn_id_)) {
            if (confirmation->tool_name &&
                ports_.browser_tool_allowed(*confirmation->tool_name,
                                            member_or_null(confirmation->meta, "tool_params"))) {
                TRY_VOID(ports_.write(tool_call_accept_reply(id)));
                return Next::Continue;
            }
        }
        const std::string* turn = text_member(params, "turnId");
        // An absent turnId is let through here, whereas browser_tool_confirmation demands a
        // matching one.
        if (turn && *turn != turn_id_) return unhandled();
        if (!is_relayed_request(*text_member(request, "method"))) return unhandled();
        // Registered before the request is moved out, so an answer finds the stored copy. A true
        // result means the id is already pending; two requests under one id could not be told
        // apart, so the run fails.
        if (pending_.register_pending_request(id, request)) return fail("Codex repeated a pending request ID");
        ports_.emit(ports_.offer_allowance(std::move(request)));
        return Next::Continue;
    }

    // A steer is confirmed when Codex answers it, so its reply channel waits for that answer.
    void steer(const std::string& text, HostReplySender& reply) {
        // Trimming serves just this test; the text is sent to Codex untrimmed.
        if (turn_id_.empty() || trim_whitespace(text).empty()) {
            reply.send(fail("Wait for Codex to start before steering"));
            return;
        }
        // Gives "steer-1", "steer-2" and so on, which cannot collide with the fixed ids such as
        // "init" or "turn" when on_response matches them.
        std::string id = std::string(kSteerPrefix) + std::to_string(++steer_counter_);
        auto written = ports_.write(steer_request(id, thread_id_, turn_id_, text));
        if (!written.ok()) {
            // The run ends with the write error; the reply channel closes unanswered.
            steer_write_error_ = std::move(written).error();
            return;
        }
        steers_.emplace_back(std::move(id), std::move(reply));
    }

    template <typename Command>
    HostReply answer(const Command& command) {
        // Points into pending_, so the entry must not be removed until its id has been used for
        // the reply.
        const auto* entry = pending_.find(command.id);
        if (!entry) return fail("This request has expired");
        Result<json> result = [&] {
            if constexpr (std::is_same_v<Command, HostCommand::Approval>)
                return approval_result(entry->second, command.allow);
            else
                return answers_result(entry->second, command.answers);
        }();
        if (!result.ok()) return std::move(result).error();
        // The request is taken off the list after the write succeeds. A refused decision or failed
        // write goes back to the user as the reply, and the request stays pending.
        TRY_VOID(ports_.write(result_reply(member_or_null(entry->second, "id"), std::move(*result))));
        pending_.take_pending_request(command.id);
        return {};
    }

    // References, not copies: the caller keeps options, ports and inbox alive until run() returns.
    const SessionOptions& options_;
    const DriverPorts& ports_;
    InboxReceiver& inbox_;
    std::string thread_id_;
    std::string turn_id_;
    PendingRequests pending_;
    // Request id and reply channel of each steer that was written and awaits its response.
    std::vector<std::pair<std::string, HostReplySender>> steers_;
    unsigned long steer_counter_ = 0;
    std::optional<Error> steer_write_error_;
};

}  // namespace

Result<void> run_codex_session(const SessionOptions& options, const DriverPorts& ports, InboxReceiver& inbox) {
    return Session(options, ports, inbox).run();
}

}  // namespace brindlex::codex
