// Locating the electrical tools: the configured or installed kicad-cli, KiCad Routing Tools and
// Freerouting, the Python and Java they run on, the managed installs with their versions, KiCad's
// standard 3D model library, and the report `ee_tools` gives the interface. Every lookup is a
// fresh look at the file system (plus `kicad-cli version`); nothing is cached or created.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "ee/install/tool.h"
#include "ee/paths.h"

namespace brindlex::ee {

// One installed KiCad: its kicad-cli and the standard 3D model folder that belongs to it.
struct KicadApp {
    std::string cli;
    std::string models;
};

// The KiCad installs looked for, in order: the distribution's, then a local one.
const std::vector<KicadApp>& kicad_app_candidates();
// The first candidate whose kicad-cli is a regular file.
std::optional<std::string> first_kicad_app_cli();

// Folders that may hold a KiCad Routing Tools checkout (py_router/autoroute.py inside), in
// order; the home-relative ones only when the home folder is known.
std::vector<std::string> router_folder_candidates();

// The configured program (trimmed empty: the default name) looked up as find_on_path does;
// "" when not found.
std::string resolve_program(const std::string& value, const std::string& default_name);

// The configured paths turned into located tools, each "" when not found. A configured value
// that does not resolve is never replaced by a found one.
Paths resolve_tool_paths(const Paths& configured);

// The application's electrical folder (managed installs live in it); "" without a home.
std::string electrical_folder();
// Where the installer puts a tool; nothing for KiCad (the distribution installs it) or
// without a home.
std::optional<std::string> managed_tool_roots(Tool tool);
// The managed entry point: autoroute.py of the router, the freerouting-cli program.
std::optional<std::string> managed_tool_entry(Tool tool);
// The managed entry point when it exists as a regular file.
std::optional<std::string> managed_tool_path(Tool tool);
// "0.24.18", "2.6.0": the managed version, read from the root's folder name.
std::optional<std::string> managed_tool_version(Tool tool, const std::string& resolved);
// The managed router's own interpreter (env/bin/python3.15 in its root).
std::optional<std::string> managed_router_interpreter();

// `kicad-cli version`, trimmed, at most 96 characters; nothing when it fails or says nothing.
std::optional<std::string> kicad_cli_version(const std::string& program);

// The managed interpreter when the router is the managed entry point.
std::optional<std::string> managed_router_python(const std::string& router);
// The Python 3.15 to run the router with: the managed one for the managed router (and no
// other), else the system's, else python3.15 on PATH.
std::optional<std::string> find_router_python(const std::string& router);
// The system's python3.15 at its fixed places: /usr/local/bin (built from source), then
// /usr/bin. The installer builds the router's environment from the same interpreter.
std::optional<std::string> find_python315();
// Homebrew is no source of Python here: always nothing.
std::optional<std::string> find_brew();
// `java` on PATH.
std::optional<std::string> find_java();

// The 3D model folder of the KiCad install the resolved kicad-cli belongs to, when that folder
// exists and no link lies on its way.
std::optional<std::string> standard_model_library(const std::string& kicad_cli);

// The tools the command-line build uses: the first KiCad install's kicad-cli and the managed
// KiCad Routing Tools' autoroute.py, with an empty Freerouting path; nothing unless both exist.
std::optional<Paths> find_installed_tools();

// The interface's report of the tools for the configured paths (`EeTools`); keys in byte order.
nlohmann::json ee_tools_report(const Paths& configured);

}  // namespace brindlex::ee
