// The installation frame: which tools to install, the release list, and for each tool a staging
// folder beside its managed root, its recipe, the check of its entry point and the one exclusive
// rename into place. One tool's failure does not stop the others; a stop ends the run.
#include "ee/install/installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ee/cli/output.h"
#include "ee/install/download.h"
#include "ee/install/recipes.h"
#include "ee/install/setup.h"
#include "util/path_status.h"

namespace brindlex::ee {
namespace {

struct ToolPlan {
    Tool tool;
    const char* entry_point;  // inside the finished tree; KiCad has none
    bool downloads;           // KiCad's recipe only refuses
    Result<std::string> (*recipe)(const SetupContext&, const std::string&);
};

constexpr ToolPlan kPlans[] = {
    {Tool::Kicad, nullptr, false, install_kicad},
    {Tool::Router, "plugins/py_router/autoroute.py", true, install_routing_tools},
    {Tool::Freerouting, "freerouting-cli", true, install_freerouting},
};

const std::string& configured(const Paths& paths, Tool tool) {
    switch (tool) {
        case Tool::Kicad:
            return paths.kicad;
        case Tool::Router:
            return paths.router;
        case Tool::Freerouting:
            return paths.freerouting;
    }
    return paths.kicad;
}

bool exists_or_is_link(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 || ::lstat(path.c_str(), &info) == 0;
}

// One tool, from its root check to the removal of its cached downloads.
Result<void> install_one(const SetupContext& context, const ToolPlan& plan) {
    TRY_VOID(check_setup_stopped(context));
    // KiCad has no managed root here: its recipe says where KiCad comes from before anything.
    if (!plan.downloads) TRY_VOID(plan.recipe(context, ""));
    auto managed = context.settings.managed_root ? context.settings.managed_root(plan.tool) : std::nullopt;
    if (!managed) return fail("No installation folder.");
    const std::string root = *managed;
    if (exists_or_is_link(root))
        return fail(root + " already exists. Choose the tool in Electrical settings. No files were replaced.");
    const auto slash = root.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return fail("No installation folder.");
    const std::string parent = root.substr(0, slash);

    StagingDir staging = TRY(StagingDir::make(parent));
    std::string tree = TRY(plan.recipe(context, staging.path()));
    TRY_VOID(check_setup_stopped(context));
    if (!is_regular_file(tree + "/" + plan.entry_point)) return fail("Missing executable in the staged installation.");
    TRY_VOID(move_into_place(tree, root));

    for (const auto& key : tool_release_keys(context.settings, plan.tool)) {
        auto release = context.manifest.find(key);
        if (release == context.manifest.end()) continue;
        if (auto name = validate_release(release->second, context.settings.url_prefixes))
            (void)::unlink((context.settings.cache_folder + "/" + *name).c_str());
    }
    context.report("Installed");
    return {};
}

}  // namespace

std::vector<Tool> installable_tools_with(const InstallSettings& settings) {
    auto manifest = parse_release_manifest(settings.releases);
    std::vector<Tool> tools;
    if (!manifest) return tools;
    for (const auto& plan : kPlans) {
        if (!plan.downloads) continue;
        bool complete = true;
        for (const auto& key : tool_release_keys(settings, plan.tool)) {
            auto release = manifest->find(key);
            complete =
                complete && release != manifest->end() && validate_release(release->second, settings.url_prefixes).ok();
        }
        if (complete) tools.push_back(plan.tool);
    }
    return tools;
}

std::vector<Tool> installable_tools() {
    auto settings = build_install_settings();
    return settings ? installable_tools_with(*settings) : std::vector<Tool>{};
}

Result<std::vector<Tool>> install_ee_tools_with(const InstallSettings& settings, const Paths& paths,
                                                std::optional<Tool> only, bool allow_brew,
                                                const std::atomic<bool>& cancel, const InstallProgressSink& progress) {
    if (settings.cache_folder.empty()) return fail("Home folder unavailable.");
    Paths resolved = settings.resolve ? settings.resolve(paths) : paths;

    std::vector<const ToolPlan*> chosen;
    for (const auto& plan : kPlans)
        if ((!only || *only == plan.tool) && configured(paths, plan.tool).empty() &&
            configured(resolved, plan.tool).empty())
            chosen.push_back(&plan);
    if (chosen.empty()) return std::vector<Tool>{};

    // KiCad alone makes nothing: its recipe refuses before the cache or the list is looked at.
    bool downloads = false;
    for (const ToolPlan* plan : chosen) downloads = downloads || plan->downloads;
    SetupContext context{settings, {}, cancel, progress, allow_brew, chosen.front()->tool};
    if (downloads) {
        TRY_VOID(ensure_private_dir(settings.cache_folder));
        context.manifest = TRY(parse_release_manifest(settings.releases));
    }

    std::vector<Tool> installed;
    std::string failures;
    for (const ToolPlan* plan : chosen) {
        context.tool = plan->tool;
        auto outcome = install_one(context, *plan);
        if (outcome) {
            installed.push_back(plan->tool);
            continue;
        }
        if (!check_setup_stopped(context)) return fail(std::string(kSetupStopped));
        if (!failures.empty()) failures += "\n";
        failures += std::string(tool_display_name(plan->tool)) + " \xC2\xB7 " + outcome.message();
    }
    if (!failures.empty()) return fail(failures);
    return installed;
}

Result<std::vector<Tool>> install_ee_tools(const Paths& paths, std::optional<Tool> only, bool allow_brew,
                                           const std::atomic<bool>& cancel, const InstallProgressSink& progress) {
    InstallSettings settings = TRY(build_install_settings());
    return install_ee_tools_with(settings, paths, only, allow_brew, cancel, progress);
}

void install_progress_printer(const InstallProgress& progress) {
    if (progress.total != 0) return;
    // Best effort: a lost progress line must not end an installation.
    (void)write_line(STDERR_FILENO, std::string(tool_display_name(progress.tool)) + " \xC2\xB7 " + progress.stage);
}

}  // namespace brindlex::ee
