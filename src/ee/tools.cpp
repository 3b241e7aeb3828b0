// Tool discovery: fixed tables of where each tool may live, read by small lookups. On Linux the
// distribution installs KiCad (/usr/bin, or a local build in /usr/local), so there is no managed
// KiCad; the router and Freerouting have managed roots in the electrical folder.
#include "ee/tools.h"

#include <sys/stat.h>

#include <string_view>

#include "ee/job_files.h"
#include "fs/path_parts.h"
#include "platform/app_folders.h"
#include "platform/own_executable.h"
#include "util/path_status.h"
#include "util/process/runner.h"
#include "util/utf8.h"

namespace brindlex::ee {
namespace {

// Finds the programs that electrical jobs run and describes them for the interface. A setting is
// tried first; without one, each tool has its own order of PATH, usual folders and managed
// install, and an empty path means not found. The managed lookups build on one another, from root
// to entry to path, and only the last looks at the disk. Version and interpreter answers come from
// comparing a resolved path with those managed places. Found paths are not kept between calls, so
// a newly installed tool shows up at the next one.
constexpr unsigned kVersionSeconds = 6;
constexpr std::size_t kVersionCharacters = 96;

// The managed installs: root folder (its name carries the version after the "-") and the entry
// point inside it.
struct ManagedRow {
    Tool tool;
    std::string_view root;
    std::string_view entry;
};
// At most one row per tool, because managed_row stops at the first match. A tool without a row has
// no managed install, and all the managed lookups then answer nothing.
constexpr ManagedRow kManaged[] = {
    {Tool::Router, "KiCadRoutingTools-0.24.18", "plugins/py_router/autoroute.py"},
    {Tool::Freerouting, "Freerouting-2.6.0", "freerouting-cli"},
};
constexpr std::string_view kRouterPython = "env/bin/python3.15";

// Debian has no Python 3.15: one built from source lands in /usr/local/bin, a distribution that
// packages it puts it in /usr/bin. The installer looks in the same two places. Homebrew is a
// macOS source and is never used here.
constexpr std::string_view kPython315Places[] = {"/usr/local/bin/python3.15", "/usr/bin/python3.15"};

// Null when the tool has no row. managed_tool_roots tests for it; the other callers use the row
// only after that call or one built on it succeeded.
const ManagedRow* managed_row(Tool tool) {
    for (const auto& row : kManaged)
        if (row.tool == tool) return &row;
    return nullptr;
}

// At most `count` characters (code points) of valid UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count) {
    // Each round takes one lead byte and then its continuation bytes, those of the form 10xxxxxx.
    // For a two-byte letter followed by "1" and a count of 1, i ends at 2, so a character is never
    // cut in half.
    std::size_t i = 0;
    for (std::size_t taken = 0; i < text.size() && taken < count; ++taken) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(text.substr(0, i));
}

// A missing value becomes an explicit null, so its key is still present in the report.
template <typename T>
nlohmann::json or_null(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// JSON text must be valid UTF-8 and dumping anything else throws, so such a path is reported as
// missing.
std::optional<std::string> if_utf8(std::optional<std::string> value) {
    if (value && !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace

// Each program is paired with the model folder of the same installation. Order matters: the first
// program that exists wins. The list is built once, so the returned reference stays valid.
const std::vector<KicadApp>& kicad_app_candidates() {
    static const std::vector<KicadApp> apps = {
        {"/usr/bin/kicad-cli", "/usr/share/kicad/3dmodels"},
        {"/usr/local/bin/kicad-cli", "/usr/local/share/kicad/3dmodels"},
    };
    return apps;
}

std::optional<std::string> first_kicad_app_cli() {
    for (const auto& app : kicad_app_candidates())
        if (is_regular_file(app.cli)) return app.cli;
    return std::nullopt;
}

// Home folders come before the fixed one; when no home folder is known, only the fixed one is
// left.
std::vector<std::string> router_folder_candidates() {
    std::vector<std::string> folders;
    std::string home = home_folder();
    if (!home.empty()) {
        folders.push_back(join(home, "KiCadRoutingTools"));
        folders.push_back(join(home, "Developer/KiCadRoutingTools"));
    }
    folders.emplace_back("/Applications/KiCadRoutingTools");
    return folders;
}

// A blank value, even one of spaces only, means the default name. Not found is an empty string,
// which callers test with empty().
std::string resolve_program(const std::string& value, const std::string& default_name) {
    const std::string& name = trim_whitespace(value).empty() ? default_name : value;
    auto found = find_on_path(name);
    return found ? utf8_lossy(*found) : std::string();
}

// A setting that names a missing tool leaves that path empty; it is not quietly replaced by
// another installation. The fallbacks serve only tools that are not configured.
Paths resolve_tool_paths(const Paths& configured) {
    Paths resolved;

    resolved.kicad = resolve_program(configured.kicad, "kicad-cli");
    if (configured.kicad.empty() && resolved.kicad.empty()) resolved.kicad = first_kicad_app_cli().value_or("");

    std::optional<std::string> router;
    if (!configured.router.empty()) {
        router = configured.router;
    } else {
        for (const auto& folder : router_folder_candidates()) {
            std::string entry = join(folder, "py_router/autoroute.py");
            if (is_regular_file(entry)) {
                router = entry;
                break;
            }
        }
        // The managed router comes last, so a copy in one of the usual folders wins over it.
        if (!router) router = managed_tool_path(Tool::Router);
    }
    // A configured path has to pass the same test as a found one. The shortest text that can match
    // is "/autoroute.py" itself, 13 characters long.
    if (router && router->size() >= 13 && router->front() == '/' && router->ends_with("/autoroute.py") &&
        is_regular_file(*router))
        resolved.router = utf8_lossy(*router);

    const std::string& freerouting = configured.freerouting;
    // An absolute path to an existing jar is kept as it is, without a PATH search. Any other
    // setting, a relative jar name included, is looked up as a program.
    if (freerouting.size() > 3 && freerouting.ends_with(".jar") && freerouting.front() == '/' &&
        is_regular_file(freerouting)) {
        resolved.freerouting = freerouting;
    } else if (!freerouting.empty()) {
        resolved.freerouting = resolve_program(freerouting, "freerouting");
    } else if (auto cli = find_on_path("freerouting-cli")) {
        resolved.freerouting = utf8_lossy(*cli);
    } else if (auto program = find_on_path("freerouting")) {
        resolved.freerouting = utf8_lossy(*program);
    } else if (auto managed = managed_tool_path(Tool::Freerouting)) {
        resolved.freerouting = utf8_lossy(*managed);
    }
    return resolved;
}

// Empty when there is no data folder; testing for that keeps the managed root from becoming a
// relative path.
std::string electrical_folder() {
    std::string data = platform::app_data_folder();
    return data.empty() ? std::string() : join(data, "electrical");
}

std::optional<std::string> managed_tool_roots(Tool tool) {
    const ManagedRow* row = managed_row(tool);
    std::string folder = electrical_folder();
    if (!row || folder.empty()) return std::nullopt;
    return join(folder, row->root);
}

// Only computes where the entry point belongs; the file need not exist.
std::optional<std::string> managed_tool_entry(Tool tool) {
    auto root = managed_tool_roots(tool);
    if (!root) return std::nullopt;
    return join(*root, managed_row(tool)->entry);
}

std::optional<std::string> managed_tool_path(Tool tool) {
    auto entry = managed_tool_entry(tool);
    if (!entry || !is_regular_file(*entry)) return std::nullopt;
    return entry;
}

// Nothing is run to learn the version: it is read from the folder name, and only when the resolved
// program is the managed one. For any other copy the answer is nothing.
std::optional<std::string> managed_tool_version(Tool tool, const std::string& resolved) {
    auto managed = managed_tool_path(tool);
    if (!managed || !paths_equal(*managed, resolved)) return std::nullopt;
    std::string_view root = managed_row(tool)->root;
    // "Freerouting-2.6.0" has its first "-" at 11, so the text from 12 on, "2.6.0", is the
    // version.
    return std::string(root.substr(root.find('-') + 1));
}

std::optional<std::string> managed_router_interpreter() {
    auto root = managed_tool_roots(Tool::Router);
    if (!root) return std::nullopt;
    return join(*root, kRouterPython);
}

// A missing program, a timeout, a non-zero exit and blank output all give nothing, which the job
// runner takes as older than KiCad 10. Trimming comes before the cut, so leading blanks do not use
// up the 96 characters.
std::optional<std::string> kicad_cli_version(const std::string& program) {
    if (program.empty()) return std::nullopt;
    auto output = run_command({program, {"version"}, kVersionSeconds, std::nullopt, std::nullopt, nullptr});
    if (!output || output->status != 0) return std::nullopt;
    std::string version = first_characters(trim_whitespace(output->stdout_text), kVersionCharacters);
    if (version.empty()) return std::nullopt;
    return version;
}

// Compares with the computed entry, not with an existing file, and does not check that the
// interpreter is there; find_router_python does that.
std::optional<std::string> managed_router_python(const std::string& router) {
    auto entry = managed_tool_entry(Tool::Router);
    if (!entry || !paths_equal(*entry, router)) return std::nullopt;
    return managed_router_interpreter();
}

std::optional<std::string> find_router_python(const std::string& router) {
    if (auto managed = managed_router_python(router)) {
        // A managed router runs only on its own environment's interpreter.
        if (is_regular_file(*managed)) return managed;
        return std::nullopt;
    }
    // Despite its name, brewed holds a hit from the two fixed places. They are asked before PATH,
    // so another python3.15 earlier on PATH does not win.
    if (auto brewed = find_python315()) return brewed;
    return find_on_path("python3.15");
}

std::optional<std::string> find_python315() {
    for (std::string_view place : kPython315Places)
        if (auto found = find_on_path(std::string(place))) return found;
    return std::nullopt;
}

// With no Homebrew lookup here, the report's "homebrew" is false on each call.
std::optional<std::string> find_brew() { return std::nullopt; }
std::optional<std::string> find_java() { return find_on_path("java"); }

// The program is compared by its canonical path, so a link leading to /usr/bin/kicad-cli is
// recognised, while a build elsewhere gets no model folder.
std::optional<std::string> standard_model_library(const std::string& kicad_cli) {
    auto canonical = canonical_path(kicad_cli);
    if (!canonical) return std::nullopt;
    for (const auto& app : kicad_app_candidates()) {
        if (!paths_equal(app.cli, *canonical)) continue;
        if (!is_folder(app.models)) return std::nullopt;
        auto models = canonical_path(app.models);
        // The model folder must be its own canonical path; one reached through a link is not
        // accepted.
        if (!models || !paths_equal(*models, app.models)) return std::nullopt;
        return app.models;
    }
    return std::nullopt;
}

// Ignores the settings: KiCad from its fixed places and the managed router must both be there.
// Freerouting is left empty because it is not looked for.
std::optional<Paths> find_installed_tools() {
    auto kicad = first_kicad_app_cli();
    auto router = managed_tool_path(Tool::Router);
    if (!kicad || !router || !is_valid_utf8(*kicad) || !is_valid_utf8(*router)) return std::nullopt;
    return Paths{*kicad, *router, ""};
}

nlohmann::json ee_tools_report(const Paths& configured) {
    Paths resolved = resolve_tool_paths(configured);
    nlohmann::json report = nlohmann::json::object();
    report["paths"] = {{"kicad", resolved.kicad}, {"router", resolved.router}, {"freerouting", resolved.freerouting}};
    // Starts kicad-cli and waits for it, so building the report can take up to the six-second
    // limit.
    report["version"] = or_null(kicad_cli_version(resolved.kicad));

    std::optional<std::string> build_cli;
    auto installed = find_installed_tools();
    // The program's own path is offered only when the settings resolve to the very tools
    // find_installed_tools finds; with any other KiCad or router, "buildCLI" is null.
    if (installed && installed->kicad == resolved.kicad && installed->router == resolved.router) {
        if (auto own = platform::own_executable_path()) build_cli = *own;
    }
    report["buildCLI"] = or_null(build_cli);
    report["routerVersion"] = or_null(managed_tool_version(Tool::Router, resolved.router));
    report["freeroutingVersion"] = or_null(managed_tool_version(Tool::Freerouting, resolved.freerouting));
    report["modelLibrary"] = or_null(if_utf8(standard_model_library(resolved.kicad)));
    // Tells only whether an interpreter was found, so it can be true while "pythonPath" is null
    // because the path is not valid UTF-8.
    report["python"] = find_router_python(resolved.router).has_value();
    report["pythonPath"] = or_null(if_utf8(find_router_python(resolved.router)));
    report["homebrew"] = find_brew().has_value();
    report["systemPython"] = find_python315().has_value();
    report["java"] = find_java().has_value();
    return report;
}

}  // namespace brindlex::ee
