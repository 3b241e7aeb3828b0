// The project-file rule: a table of extensions plus the few names that count only by name.
#include "ee/file_kind.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "util/utf8.h"

namespace brindlex::ee {
namespace {

// The file name of the last component. Repeated and trailing separators are not components,
// nor is "." after the first; a path ending in ".." (or that is only "." or "/") has no name.
std::optional<std::string_view> file_name(std::string_view path) {
    for (;;) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        auto slash = path.rfind('/');
        std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (last == "." && slash != std::string_view::npos && slash > 0) {
            path = path.substr(0, slash);
            continue;
        }
        if (last.empty() || last == "." || last == "..") return std::nullopt;
        return last;
    }
}

std::optional<std::string_view> extension_of(std::string_view name) {
    auto dot = name.rfind('.');
    // A name whose only dot leads it (".kicad_pcb") is a stem without extension.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

constexpr std::string_view kExtensions[] = {
    // KiCad
    "kicad_pro", "kicad_sch", "kicad_pcb", "kicad_mod",
    // routing and netlists
    "dsn", "ses", "net",
    // 3D models
    "wrl", "vrml", "step", "stp", "iges", "igs", "glb", "stl", "obj",
    // Gerber and drill
    "gbr", "ger", "gerber", "pho", "gtl", "gbl", "gts", "gbs", "gto", "gbo", "gtp", "gbp", "gko", "gm1", "gm2", "gml",
    "drl", "xln", "exc", "cnc",
    // tables and archives
    "csv", "zip"};

// Reports and renders count only under the names the jobs write them with.
constexpr std::string_view kNamedOnly[] = {"drc.json", "erc.json", "before-drc.json", "pin-map.json", "assembly.png"};

// Gerber layers exported as .g0 to .g255 (an optional "+" as a number reader allows).
bool is_numbered_gerber(std::string_view extension) {
    if (extension.size() < 2 || extension.front() != 'g') return false;
    std::string_view digits = extension.substr(1);
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return false;
    }
    return true;
}

}  // namespace

std::string lowercase_extension(std::string_view path) {
    auto name = file_name(path);
    if (!name) return {};
    auto extension = extension_of(*name);
    return extension ? ascii_lower(*extension) : std::string();
}

bool ee_file_kind(std::string_view path) {
    auto raw_name = file_name(path);
    if (!raw_name) return false;
    std::string name = ascii_lower(*raw_name);
    if (name.front() == '.' || name.front() == '~' || name.find("~lock") != std::string::npos) return false;
    auto found = extension_of(name);
    if (!found) return false;
    std::string_view extension = *found;
    if (std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions)) return true;
    if (is_numbered_gerber(extension)) return true;
    return std::find(std::begin(kNamedOnly), std::end(kNamedOnly), std::string_view(name)) != std::end(kNamedOnly);
}

}  // namespace brindlex::ee
