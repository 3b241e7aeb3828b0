// The report checks as small readers of the report members they need; every other member is
// ignored, so newer kicad-cli versions that add members still pass.
#include "ee/checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "ee/file_kind.h"
#include "ee/job_files.h"
#include "ee/read_file.h"
#include "util/fd.h"
#include "util/os_error.h"

namespace brindlex::ee {
namespace {

using nlohmann::json;

// The limit is inclusive: a text nested 128 deep is still parsed, and one nested 129 deep is
// refused.
constexpr std::size_t kMaxDepth = 128;
// Matched byte for byte, so "Warning" or a severity word not listed here counts as an error.
constexpr std::string_view kTolerated[] = {"ignore", "warning", "excluded", "exclusion"};
// These lists are compared with the lowercased extension, so an entry must be lower case and carry
// no dot, or it would never match.
constexpr std::string_view kDrillExtensions[] = {"drl", "xln", "exc", "cnc"};
constexpr std::string_view kGerberExtensions[] = {"gbr", "gtl", "gbl"};
constexpr std::string_view kFabricationExtensions[] = {"gbr", "drl", "gbrjob"};
// Unlike the extensions, these endings are case-sensitive: "demo-F_Cu.gbr" satisfies the first
// one, "demo-f_cu.gbr" does not. Their order decides which missing output is named first.
constexpr std::string_view kRequiredEndings[] = {"-F_Cu.gbr", "-B_Cu.gbr", "-Edge_Cuts.gbr", ".drl"};

template <std::size_t N>
bool one_of(std::string_view value, const std::string_view (&set)[N]) {
    return std::find(std::begin(set), std::end(set), value) != std::end(set);
}

// The deepest nesting of arrays and objects, counted outside strings; the parser itself has no
// limit of its own.
std::size_t nesting_depth(std::string_view text) {
    // For {"a":[1,"]"]} the depth goes 1, 2, ignores the bracket inside the string and returns to
    // 0, so the answer is 2. Opening and closing kinds are not matched against each other;
    // malformed text is left for the parser to refuse.
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // A backslash shields exactly one character: \" keeps the string open, while in \\"
            // the second backslash is the shielded one and the quote closes the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        // A closing bracket at depth 0 is ignored, because the unsigned counter would otherwise
        // wrap round to a huge depth.
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{')
            deepest = std::max(deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

bool tolerated(const json& element) {
    // Anything that can't be read as tolerated counts as an error: an element that is no object
    // here, and a missing or non-string severity below.
    if (!element.is_object()) return false;
    // kicad-cli marks an excluded item so and keeps the item's own severity.
    if (auto excluded = element.find("excluded"); excluded != element.end() && *excluded == true) return true;
    auto severity = element.find("severity");
    return severity != element.end() && severity->is_string() &&
           one_of(severity->get_ref<const std::string&>(), kTolerated);
}

// Gives null both for a missing key and for a value that is no object, so callers can pass an
// unchecked value. The pointer leads into `value` and is valid only while that document lives
// unchanged.
const json* member(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// The report read and parsed, or the read's own failure text, or `invalid`.
Result<json> read_report(const std::string& path, std::string_view invalid) {
    std::string bytes = TRY(read_file_limited(path));
    auto parsed = parse_json_slice(bytes);
    // The parser's description is dropped here in favour of the caller's fixed text; only a failed
    // read keeps its own message.
    if (!parsed) return fail(std::string(invalid));
    return std::move(parsed).value();
}

template <std::size_t N>
bool has_extension_in(const std::vector<std::string>& files, const std::string_view (&set)[N]) {
    return std::any_of(files.begin(), files.end(),
                       [&](const std::string& file) { return one_of(lowercase_extension(file), set); });
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result<json> parse_json_slice(std::string_view bytes) {
    // The parser would skip a byte-order mark; a report is the value alone.
    if (bytes.starts_with("\xEF\xBB\xBF")) return fail("unexpected byte-order mark");
    // Measured before parsing, so a text that is too deep never reaches the parser.
    if (nesting_depth(bytes) > kMaxDepth) return fail("recursion limit exceeded");
    try {
        return json::parse(bytes);
    } catch (const json::exception& e) {
        // The reader's own description, without its "[json.exception.parse_error.101] " tag.
        std::string what = e.what();
        if (auto end = what.find("] "); what.starts_with("[json.exception") && end != std::string::npos)
            what.erase(0, end + 2);
        return fail(what);
    }
}

Result<void> check_report_severity(const json& value, std::string_view kind) {
    // Callers pass a null value for an absent list, which ends here as an invalid report. An empty
    // array passes.
    if (!value.is_array()) return fail("Invalid " + std::string(kind) + " report. Export stopped.");
    for (const auto& element : value)
        if (!tolerated(element))
            return fail(std::string(kind) + " reported errors. Review the report before exporting.");
    return {};
}

Result<void> check_erc_report(const std::string& path) {
    json report = TRY(read_report(path, "Invalid ERC report."));
    const json* sheets = member(report, "sheets");
    // An ERC report with no sheets is refused rather than passed, since it would show no
    // violations without having checked anything.
    if (!sheets || !sheets->is_array() || sheets->empty()) return fail("Missing sheets in ERC report.");
    for (const auto& sheet : *sheets) {
        const json* violations = member(sheet, "violations");
        TRY_VOID(check_report_severity(violations ? *violations : json(), "ERC"));
    }
    return {};
}

Result<void> check_drc_parity(const std::string& path, bool open_allowed) {
    json report = TRY(read_report(path, "Invalid DRC report."));
    const json* violations = member(report, "violations");
    TRY_VOID(check_report_severity(violations ? *violations : json(), "DRC"));
    const json* parity = member(report, "schematic_parity");
    // An absent parity list is a failure of its own, so a DRC run without the parity test can't
    // pass as a match.
    if (!parity || !parity->is_array()) return fail("KiCad did not report schematic parity.");
    // Severity plays no part here: even an excluded or warning-level parity item stops the build,
    // whereas check_drc_report lets it through.
    if (!parity->empty()) return fail("The board and schematic differ. Review schematic parity before exporting.");
    const json* open = member(report, "unconnected_items");
    if (!open || !open->is_array()) return fail("KiCad did not report open connections.");
    // `open_allowed` lifts only the count; the list itself must be present either way. With three
    // open items and no allowance, the text begins "3 open connections remain".
    if (!open_allowed && !open->empty())
        return fail(std::to_string(open->size()) + " open connections remain. Fabrication export stopped.");
    return {};
}

Result<void> check_drc_report(const std::string& path) {
    json report = TRY(read_report(path, "Invalid DRC report."));
    const json* violations = member(report, "violations");
    if (!violations || !violations->is_array()) return fail("No violations list in the DRC report.");
    // Only "violations" is required. The other two lists may be absent, but when present they must
    // be arrays and follow the same severity rule.
    for (const char* key : {"violations", "unconnected_items", "schematic_parity"}) {
        const json* items = member(report, key);
        if (!items) continue;
        if (!items->is_array()) return fail("Invalid DRC results.");
        for (const auto& item : *items)
            if (!tolerated(item))
                return fail("DRC reported errors or unresolved items. Review the report before exporting.");
    }
    return {};
}

Result<void> check_fabrication_outputs(const std::string& export_folder) {
    std::string folder = join(export_folder, "fabrication");
    struct stat own {};
    // A failed lstat is not reported here; a missing folder goes on to the open below, which gives
    // the system's error text.
    if (::lstat(folder.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return fail("The fabrication directory changed.");
    // Opened without following a link, so a link put there since is refused too.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return errno == ELOOP ? fail("The fabrication directory changed.") : os_error(errno);
    // The descriptor number is kept for fstatat, but the directory stream takes over closing it,
    // so `dir` has to stay alive throughout the loop.
    int dir_fd = fd.get();
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.release()));
    if (!dir) return os_error(errno);

    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        struct dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return os_error(errno);
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto unexpected = [&] { return fail("Unexpected or empty fabrication output: " + name); };
        struct stat st {};
        // Looked up relative to the opened folder and without following links, so a link to a good
        // Gerber file is judged as a link and refused, as is a subfolder.
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return unexpected();
        if (!S_ISREG(st.st_mode) || !one_of(lowercase_extension(name), kFabricationExtensions) || st.st_size == 0)
            return unexpected();
        names.push_back(std::move(name));
    }
    // Each ending needs at least one file, so an empty folder fails at "-F_Cu.gbr". A ".gbrjob"
    // file is accepted above but not required.
    for (std::string_view ending : kRequiredEndings) {
        bool present =
            std::any_of(names.begin(), names.end(), [&](const std::string& name) { return name.ends_with(ending); });
        if (!present)
            return fail("Missing fabrication output: " + std::string(ending) +
                        ". Check the layers and drill settings.");
    }
    return {};
}

// One match is enough, and an empty list gives false. The drill set is wider than the one the
// fabrication folder accepts: "xln" counts here but is refused there.
bool has_drill_file(const std::vector<std::string>& files) { return has_extension_in(files, kDrillExtensions); }
bool has_gerber_file(const std::vector<std::string>& files) { return has_extension_in(files, kGerberExtensions); }

}  // namespace brindlex::ee
