// The install recipes. Everything a recipe writes lies inside its staging folder; the programs
// it starts run through run_install_step with the run's cancel flag.
#include "ee/install/recipes.h"

#include <sys/stat.h>

#include <filesystem>

#include "ee/install/download.h"
#include "updates/bundle_archive.h"
#include "util/os_error.h"
#include "util/process/runner.h"
#include "util/utf8.h"

namespace brindlex::ee {
namespace {

// Turns cached release files into finished tool trees for the installation frame. A downloading
// recipe takes its release keys from tool_release_keys, has the files verified, unpacks them below
// the staging folder and starts the result before answering its path. A failure returns at once
// and leaves the half-made tree behind, because the frame's StagingDir removes it. The tree is
// still staged when a recipe returns: the frame then checks the entry point and renames it into
// place.
constexpr std::string_view kNotUtf8 = "This path isn\xE2\x80\x99t valid UTF-8.";
constexpr const char* kWheels[] = {"numpy", "scipy", "shapely"};
// The options the job runner's routing step passes; a router without them cannot keep a
// board's placement.
constexpr const char* kRouterOptions[] = {"--keep-placement", "--board-rules", "--no-bus-step"};
// With -I Python keeps the working directory off the module path, so the plugin folder is added by
// hand. The path is relative and resolves against the tree, which the step gets as its working
// directory.
constexpr const char* kRouterChecks =
    "import sys; sys.path.insert(0, 'plugins/py_router'); import startup_checks; "
    "print(startup_checks.run_all_checks())";

Result<void> utf8_paths(std::initializer_list<const std::string*> paths) {
    for (const std::string* path : paths)
        if (!is_valid_utf8(*path)) return fail(std::string(kNotUtf8));
    return {};
}

std::optional<std::string> find_router_base_python(const InstallSettings& settings) {
    for (const auto& place : settings.python_places)
        if (auto found = find_on_path(place)) return found;
    return std::nullopt;
}

}  // namespace

// The order matters: install_routing_tools takes the first key as the archive and the rest as
// wheels. With the suffix "LinuxX64" the router's keys are routingTools, numpyLinuxX64,
// scipyLinuxX64 and shapelyLinuxX64.
std::vector<std::string> tool_release_keys(const InstallSettings& settings, Tool tool) {
    switch (tool) {
        case Tool::Kicad:
            return {};
        case Tool::Router: {
            std::vector<std::string> keys{"routingTools"};
            for (const char* wheel : kWheels) keys.push_back(wheel + settings.release_suffix);
            return keys;
        }
        case Tool::Freerouting:
            return {"freerouting" + settings.release_suffix};
    }
    return {};
}

Result<std::string> install_kicad(const SetupContext&, const std::string&) {
    return fail(std::string(kKicadFromPackages));
}

Result<std::string> install_routing_tools(const SetupContext& context, const std::string& staging) {
    // Debian has no Python 3.15 and no Homebrew is used here: only an interpreter already at one
    // of the fixed places counts, whatever allow_brew says.
    auto python = find_router_base_python(context.settings);
    // Looking for Python first lets a machine without it fail before the archive is asked for.
    if (!python) return fail("KiCad Routing Tools needs Python 3.15. Install python3.15 and try again.");

    auto keys = tool_release_keys(context.settings, Tool::Router);
    std::string archive = TRY(verify_cached_download(context, keys[0]));

    std::string tree = staging + "/routing";
    context.report("Preparing the router");
    TRY_VOID(ensure_private_dir(tree));
    TRY_VOID(check_setup_stopped(context));
    TRY_VOID(unpack_archive_file(archive, tree, {ArchiveFormat::Zip, kToolArchiveTexts}));
    // The unpacking is not handed the cancel flag, so a stop requested while it runs takes effect
    // here.
    TRY_VOID(check_setup_stopped(context));

    const std::string engine = tree + "/plugins/rust_router";
    std::error_code ec;
    // Python finds a native module by its file name, so the x86-64 Linux build is copied to the
    // plain name, replacing a file already there.
    std::filesystem::copy_file(engine + "/grid_router-linux-x86_64.so", engine + "/grid_router.so",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return fail(os_error_text(ec.value()));

    std::vector<std::string> wheels;
    // Index 0 was the archive, so the wheels start at 1.
    for (std::size_t i = 1; i < keys.size(); ++i) wheels.push_back(TRY(verify_cached_download(context, keys[i])));

    const std::string env_python = tree + "/env/bin/python3.15";
    TRY_VOID(utf8_paths({&*python, &tree, &env_python}));
    for (const auto& wheel : wheels) TRY_VOID(utf8_paths({&wheel}));

    context.report("Setting up an isolated Python environment");
    // "env" is relative to the tree, which puts the interpreter at the path env_python already
    // names. The environment gets no pip of its own.
    TRY_VOID(run_install_step(context, *python, {"-I", "-m", "venv", "--without-pip", "env"}, tree, 90));
    // The base interpreter's pip does the work, and --python points it at the new environment.
    // --no-index and --no-deps confine it to the wheel files named below, and --only-binary rules
    // out building from source.
    std::vector<std::string> pip = {"-I",
                                    "-m",
                                    "pip",
                                    "--isolated",
                                    "--disable-pip-version-check",
                                    "--python",
                                    env_python,
                                    "install",
                                    "--no-index",
                                    "--only-binary=:all:",
                                    "--no-deps",
                                    "--no-cache-dir",
                                    "--no-input",
                                    "--no-compile"};
    pip.insert(pip.end(), wheels.begin(), wheels.end());
    TRY_VOID(run_install_step(context, *python, pip, tree, 240));

    context.report("Checking the native routing engine");
    TRY_VOID(run_install_step(context, env_python, {"-I", "-c", kRouterChecks}, tree, 120));
    // The options may be listed anywhere in the help, so all of it is read.
    std::string help = TRY(run_install_step(context, env_python, {"-I", "plugins/py_router/autoroute.py", "--help"},
                                            tree, 60, /*whole_output=*/true));
    // Each option must appear somewhere in the help text; one missing option fails the recipe
    // while the tree is still staged.
    for (const char* option : kRouterOptions)
        if (help.find(option) == std::string::npos)
            return fail("The installed router does not support locked placement.");
    return tree;
}

Result<std::string> install_freerouting(const SetupContext& context, const std::string& staging) {
    auto keys = tool_release_keys(context.settings, Tool::Freerouting);
    std::string archive = TRY(verify_cached_download(context, keys[0]));

    std::string tree = staging + "/free";
    // tar gets no target folder and unpacks into its working directory, so the tree must exist
    // first.
    TRY_VOID(ensure_private_dir(tree));
    TRY_VOID(utf8_paths({&archive, &tree}));
    context.report("Preparing the native CLI");
    // As root, tar would give the program the archive's owner.
    TRY_VOID(
        run_install_step(context, "/usr/bin/tar", {"--no-same-owner", "-xzf", archive, "freerouting-cli"}, tree, 60));

    const std::string program = tree + "/freerouting-cli";
    struct stat info {};
    // lstat looks at the entry itself, so a link is refused even when its target is a working
    // program.
    if (::lstat(program.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || !find_on_path(program))
        return fail("Missing the Freerouting CLI.");

    context.report("Checking Freerouting");
    TRY_VOID(run_install_step(context, program, {"--help"}, tree, 60));
    return tree;
}

}  // namespace brindlex::ee
