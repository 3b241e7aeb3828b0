// ee_install: one installation at a time, found in the job registry under "ee-setup" so that
// ee_stop and the exit clean-up can set its cancel flag.
#include "ee/install/install_command.h"

#include <memory>

#include "ee/job.h"
#include "lib/events.h"

namespace brindlex::ee {
namespace {

Result<Paths> decode_paths(const Args& args) {
    auto config = TRY(args.value("config"));
    auto paths = paths_from_json(config);
    if (!paths) return args.invalid("config", paths.message());
    return std::move(paths).value();
}

// An absent "only" gives an empty optional, while an unknown word is an argument error. The words
// in that message have to be kept in step with tool_from_word.
Result<std::optional<Tool>> decode_only(const Args& args) {
    auto word = TRY(args.optional<std::string>("only"));
    if (!word) return std::optional<Tool>{};
    if (auto tool = tool_from_word(*word)) return std::optional<Tool>{*tool};
    return args.invalid("only", "unknown variant `" + *word + "`, expected one of `kicad`, `router`, `freerouting`");
}

// The registry entry lives exactly as long as the run.
class SetupRegistration {
  public:
    static Result<std::unique_ptr<SetupRegistration>> take() {
        auto& jobs = jobs_registry();
        auto flag = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard<std::mutex> hold(jobs.lock);
        // emplace tests and claims the id in one step under the lock, so of two simultaneous calls
        // one gets the entry and the other fails.
        if (!jobs.map.emplace(kSetupJobId, flag).second) return fail("Electrical setup is already running.");
        return std::unique_ptr<SetupRegistration>(new SetupRegistration(std::move(flag)));
    }
    // Runs on early returns and exceptions too, so a failed installation does not block the next
    // one.
    ~SetupRegistration() {
        auto& jobs = jobs_registry();
        std::lock_guard<std::mutex> hold(jobs.lock);
        jobs.map.erase(kSetupJobId);
    }
    const std::atomic<bool>& cancel() const { return *flag_; }

  private:
    // The flag is shared with the registry's entry, so cancel() stays valid for this object even
    // after the entry is gone.
    explicit SetupRegistration(CancelFlag flag) : flag_(std::move(flag)) {}
    CancelFlag flag_;
};

}  // namespace

std::string install_event_json(const InstallProgress& progress) {
    nlohmann::ordered_json payload;
    payload["tool"] = std::string(tool_word(progress.tool));
    payload["stage"] = progress.stage;
    payload["bytes"] = progress.bytes;
    payload["total"] = progress.total;
    // Invalid UTF-8 in the stage text is replaced, since dump would otherwise throw in the middle
    // of an installation.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CommandResult ee_install_command(const CommandCall& call) {
    Args args(call);
    Paths paths = TRY(decode_paths(args));
    auto only = TRY(decode_only(args));
    bool allow_brew = TRY(args.required<bool>("allowBrew"));

    // Taken after all arguments are decoded, so a malformed call does not occupy the entry.
    auto registration = TRY(SetupRegistration::take());
    auto installed = install_ee_tools(
        paths, only, allow_brew, registration->cancel(),
        [](const InstallProgress& progress) { emit_event("ee://install", install_event_json(progress)); });
    // The entry is released before the reply is built, so a caller that has its answer can start
    // another installation at once.
    registration.reset();
    if (!installed) return std::move(installed).error();
    return json_reply(installed_tools_json(*installed));
}

}  // namespace brindlex::ee
