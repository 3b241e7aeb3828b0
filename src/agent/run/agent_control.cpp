// Decoding a Control and handing it to a run's driver, with the one reply it waits for.
#include "agent/run/agent_control.h"

#include <mutex>
#include <optional>

#include "agent/run/agent_run.h"
#include "lib/json_record.h"

namespace brindlex {
namespace {

// Turns a control object into a HostCommand, hands it to a run's inbox and blocks until the driver
// replies or the wait expires. The run is found under the registry lock, but only a copy of its
// inbox sender leaves that scope, so the wait never holds up other users of the registry. The
// command and the sending end of a one-shot reply channel travel in one message. A missing run and
// a failed send give the same text; an absent reply gives a different one.
constexpr const char* kTurnEnded = "This turn has ended";
constexpr const char* kNotConfirmed = "The agent didn't confirm the change";

Result<std::map<std::string, std::vector<std::string>>> decode_answers(const nlohmann::json& value) {
    if (!value.is_object()) return record::invalid_type(value, "a map");
    std::map<std::string, std::vector<std::string>> answers;
    for (const auto& [key, texts] : value.items()) answers[key] = TRY(record::texts(texts));
    return answers;
}

}  // namespace

Result<HostCommand> decode_control(const nlohmann::json& value) {
    const auto* object = TRY(record::object(value, "Control"));
    std::string type = TRY(record::required_text(*object, "type"));
    if (type == "steer") {
        std::string text = TRY(record::required_text(*object, "text"));
        return HostCommand{HostCommand::Steer{std::move(text)}};
    }
    if (type == "approval") {
        // The id is handed on as the JSON value it came as, with no type check here.
        const auto* id = TRY(record::required(*object, "id"));
        const auto* allow = TRY(record::required(*object, "allow"));
        if (!allow->is_boolean()) return record::invalid_type(*allow, "a boolean");
        return HostCommand{HostCommand::Approval{*id, allow->get<bool>()}};
    }
    if (type == "answers") {
        const auto* id = TRY(record::required(*object, "id"));
        const auto* answers = TRY(record::required(*object, "answers"));
        auto decoded = TRY(decode_answers(*answers));
        return HostCommand{HostCommand::Answers{*id, std::move(decoded)}};
    }
    return fail("unknown variant `" + type + "`, expected one of `steer`, `approval`, `answers`");
}

Result<void> deliver_agent_control(const InboxSender& inbox, HostCommand command,
                                   std::chrono::steady_clock::duration wait) {
    auto [reply, confirmation] = make_one_shot<HostReply>();
    if (!inbox.send(TransportMessage{TransportMessage::Host{std::move(command), std::move(reply)}}))
        return fail(kTurnEnded);
    auto outcome = confirmation.wait_for(wait);
    // The command has already been sent by now, so the driver may still carry it out after this
    // failure is returned.
    if (outcome.status != OneShotStatus::Received) return fail(kNotConfirmed);
    // Received means only that a reply came; the reply may itself be the driver's error, which is
    // passed on unchanged.
    return std::move(*outcome.value);
}

Result<void> agent_control(const Agents& agents, const std::string& thread_id, const std::string& run_id,
                           HostCommand command) {
    std::optional<InboxSender> inbox;
    {
        std::lock_guard guard(agents->lock);
        auto it = agents->map.find(thread_id);
        // The run id must match too, since the thread may hold a newer run by now. A plain run can
        // match but has no inbox, so it ends in the same failure below.
        if (it != agents->map.end() && it->second.run_id == run_id) inbox = it->second.inbox;
    }
    if (!inbox) return fail(kTurnEnded);
    return deliver_agent_control(*inbox, std::move(command));
}

}  // namespace brindlex
