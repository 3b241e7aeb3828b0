// What one installation run works with (its settings and context) and the steps the frame and
// the recipes share: stopping, private folders, the exclusive move and running a program.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ee/install/installer.h"
#include "ee/install/releases.h"
#include "ee/paths.h"
#include "lib/result.h"

namespace brindlex::ee {

// Where an installation puts things and what it trusts. The commands fill these from the build
// and the platform's folders; tests fill them themselves.
struct InstallSettings {
    std::string cache_folder;  // verified downloads; empty without a home folder
    std::string releases;      // the release list's JSON text
    std::vector<std::string> url_prefixes = kReleaseUrlPrefixes;
    std::string release_suffix = "LinuxX64";                       // architecture-specific releases: base name + this
    std::vector<std::string> python_places;                        // Python 3.15 for the router, first found wins
    std::optional<std::string> ca_file;                            // an extra certificate authority for curl (tests)
    std::function<Paths(const Paths&)> resolve;                    // configured tool paths to located ones
    std::function<std::optional<std::string>(Tool)> managed_root;  // where a tool is installed
};

// The build's settings: the managed roots and the tool lookup of the electrical workspace, the
// electrical folder under the application's cache folder, and the compiled-in release list.
Result<InstallSettings> build_install_settings();

// The same run as install_ee_tools with given settings.
Result<std::vector<Tool>> install_ee_tools_with(const InstallSettings& settings, const Paths& paths,
                                                std::optional<Tool> only, bool allow_brew,
                                                const std::atomic<bool>& cancel, const InstallProgressSink& progress);

// installable_tools with given settings; an unreadable release list makes nothing installable.
std::vector<Tool> installable_tools_with(const InstallSettings& settings);

// One run's context.
struct SetupContext {
    const InstallSettings& settings;
    ReleaseManifest manifest;
    const std::atomic<bool>& cancel;
    const InstallProgressSink& progress;
    bool allow_brew = false;
    Tool tool = Tool::Kicad;

    // A stage record {stage, 0, 0, tool}.
    void report(std::string stage) const;
};

inline constexpr std::string_view kSetupStopped = "Setup stopped.";

// Fails with "Setup stopped." once the cancel flag is set.
Result<void> check_setup_stopped(const SetupContext& context);

// Creates the folder and missing parents with mode 0700 when it does not exist; then it must be
// a folder and no link ("Choose a regular directory at {}."). An existing folder keeps its mode.
Result<void> ensure_private_dir(const std::string& folder);

// A new ".brindlex-<uuid>" folder (0700) inside the parent, removed with everything in it when
// the owner goes.
class StagingDir {
  public:
    static Result<StagingDir> make(const std::string& parent);
    StagingDir(StagingDir&& other) noexcept;
    StagingDir& operator=(StagingDir&&) = delete;
    StagingDir(const StagingDir&) = delete;
    ~StagingDir();
    const std::string& path() const { return path_; }

  private:
    explicit StagingDir(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// Renames `from` to `to` with the system's no-replace flag: an existing `to` (a dangling link
// included) is never replaced. "Couldn’t install at {to}. {reason}".
Result<void> move_into_place(const std::string& from, const std::string& to);

// Runs a program through the timed runner with the run's cancel flag; answers its standard
// output, or the runner's text, or its trimmed standard error, else standard output, else
// "{program} failed.". With whole_output the output is kept whole rather than its last 8 KiB.
Result<std::string> run_install_step(const SetupContext& context, const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     unsigned limit_seconds, bool whole_output = false);

}  // namespace brindlex::ee
