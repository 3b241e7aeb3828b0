// The electrical commands: ee_run runs one job under its id in the job registry, ee_stop sets a
// running job's cancel flag, ee_tools reports the located tools, ee_install installs missing
// ones (as the job "ee-setup"); ee_scan, ee_read, ee_export and ee_model give the panel the
// project's design files and KiCad's standard 3D models; ee_open_kicad opens a project file in
// KiCad.
#include <memory>

#include "ee/design_files.h"
#include "ee/install/install_command.h"
#include "ee/install/installer.h"
#include "ee/job.h"
#include "ee/models/standard_models.h"
#include "ee/open_kicad.h"
#include "ee/runner.h"
#include "ee/tools.h"
#include "lib/command.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Holds the job's entry in the registry from registration until the runner has answered,
// however it answered.
class RegisteredJob {
  public:
    static Result<std::unique_ptr<RegisteredJob>> claim(JobsMap& jobs, const std::string& id) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard guard(jobs.lock);
        if (jobs.map.count(id)) return fail("This job is already running.");
        jobs.map.emplace(id, flag);
        return std::unique_ptr<RegisteredJob>(new RegisteredJob(jobs, id, std::move(flag)));
    }
    ~RegisteredJob() {
        std::lock_guard guard(jobs_.lock);
        jobs_.map.erase(id_);
    }
    RegisteredJob(const RegisteredJob&) = delete;
    RegisteredJob& operator=(const RegisteredJob&) = delete;

    const std::atomic<bool>& cancel() const { return *flag_; }

  private:
    RegisteredJob(JobsMap& jobs, std::string id, CancelFlag flag)
        : jobs_(jobs), id_(std::move(id)), flag_(std::move(flag)) {}

    JobsMap& jobs_;
    std::string id_;
    CancelFlag flag_;
};

CommandResult ee_run_command(const CommandCall& call) {
    Args args(call);
    auto value = TRY(args.value("job"));
    auto job = ee::job_from_json(value);
    if (!job) return args.invalid("job", job.message());
    auto registered = TRY(RegisteredJob::claim(jobs_registry(), job->id));
    auto report = ee::run_ee_job(*job, registered->cancel(), ee::emit_ee_progress);
    if (!report) return std::move(report).error();
    return json_reply(ee::report_json(*report));
}

CommandResult ee_stop_command(const CommandCall& call) {
    Args args(call);
    auto id = TRY(args.required<std::string>("id"));
    JobsMap& jobs = jobs_registry();
    std::lock_guard guard(jobs.lock);
    if (auto it = jobs.map.find(id); it != jobs.map.end() && it->second) it->second->store(true);
    return null_reply();
}

CommandResult ee_tools_command(const CommandCall& call) {
    Args args(call);
    auto config = TRY(args.value("config"));
    auto paths = ee::paths_from_json(config);
    if (!paths) return args.invalid("config", paths.message());
    nlohmann::json report = ee::ee_tools_report(*paths);
    // What a setup could install here, and the folder it installs into, for the interface to
    // offer only what can work and to name the folder as it is.
    nlohmann::json installable = nlohmann::json::array();
    for (ee::Tool tool : ee::installable_tools()) installable.push_back(std::string(ee::tool_word(tool)));
    report["installable"] = std::move(installable);
    const std::string folder = ee::electrical_folder();
    report["electricalFolder"] =
        folder.empty() || !is_valid_utf8(folder) ? nlohmann::json(nullptr) : nlohmann::json(folder);
    return json_reply(report);
}

std::vector<std::uint8_t> as_bytes(const std::string& text) { return {text.begin(), text.end()}; }

CommandResult ee_scan_command(const CommandCall& call) {
    Args args(call);
    auto root = TRY(args.required<std::string>("root"));
    return json_reply(ee::scan_json(TRY(ee::ee_scan(root))));
}

CommandResult ee_read_command(const CommandCall& call) {
    Args args(call);
    auto root = TRY(args.required<std::string>("root"));
    auto path = TRY(args.required<std::string>("path"));
    return bytes_reply(as_bytes(TRY(ee::ee_read(root, path))));
}

CommandResult ee_export_command(const CommandCall& call) {
    Args args(call);
    auto root = TRY(args.required<std::string>("root"));
    auto name = TRY(args.required<std::string>("name"));
    auto text = TRY(args.required<std::string>("text"));
    return json_reply(nlohmann::json(TRY(ee::ee_export(root, name, text))));
}

CommandResult ee_model_command(const CommandCall& call) {
    Args args(call);
    auto directory = TRY(args.required<std::string>("directory"));
    auto name = TRY(args.required<std::string>("name"));
    return bytes_reply(as_bytes(TRY(ee::ee_model(directory, name))));
}

}  // namespace

void register_ee_commands(CommandTable& table) {
    table.add("ee_run", Runs::Task, ee_run_command);
    table.add("ee_stop", Runs::MainThread, ee_stop_command);
    table.add("ee_tools", Runs::Task, ee_tools_command);
    table.add("ee_install", Runs::Task, ee::ee_install_command);
    table.add("ee_scan", Runs::Task, ee_scan_command);
    table.add("ee_read", Runs::Task, ee_read_command);
    table.add("ee_export", Runs::Task, ee_export_command);
    table.add("ee_model", Runs::Task, ee_model_command);
    table.add("ee_open_kicad", Runs::Task, ee::ee_open_kicad_command);
}

}  // namespace brindlex
