// Step 13 of the routing jobs: folders one level at a time with mode 0700 (none may exist yet),
// files only as new 0600 copies, and the user's design only ever read.
#include "ee/build/working_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ee/build/beacon.h"
#include "ee/checks.h"
#include "ee/job_files.h"
#include "ee/read_file.h"
#include "ee/tools.h"
#include "util/fd.h"
#include "util/os_error.h"
#include "util/path_status.h"

namespace brindlex::ee {
namespace {

// Fills a fresh export folder with what a routing job needs, so that the tools work on copies.
// prepare_working_copy picks the layout by task, then copies the local rules into ".routing" and,
// with a managed router, has read_project_rules build ".routing/source". That order is required,
// because the later steps read the copies the earlier ones made. After routing,
// apply_routed_output brings the board into the export folder. An error ends the work at once and
// leaves behind what was already written.
constexpr std::string_view kLinkedDesignFile =
    "Route & export needs local schematic, rules and library tables. A linked file was found.";
constexpr std::string_view kLinkedRules =
    "Routing requires local project rules. Copy linked rules into the project first.";
// The quotes are part of the search, so only the exact quoted name matches in the board's raw
// text.
constexpr std::string_view kRouterSettings = "\"kicad_routing_tools\"";
constexpr double kSameNetPadClearance = 0.2;

enum class Entry { Missing, Link, Regular, Other };

// What the path itself is, not following a final link.
Entry entry_of(const std::string& path) {
    struct stat st {};
    // A failed lstat of whatever cause counts as Missing, so callers treat an unreachable file
    // like one that is not there.
    if (::lstat(path.c_str(), &st) != 0) return Entry::Missing;
    if (S_ISLNK(st.st_mode)) return Entry::Link;
    return S_ISREG(st.st_mode) ? Entry::Regular : Entry::Other;
}

Result<void> make_folder(const std::string& path) {
    // mkdir fails on an existing path, even a link, which is what keeps a job out of a folder
    // already in use.
    if (::mkdir(path.c_str(), 0700) != 0) return os_error(errno);
    return {};
}

// A bare file name gives "." so that joining a neighbour's name to it still works.
std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// "(sheet" followed by white space opens a sub-sheet; "(sheet_instances" does not.
bool has_sub_sheets(std::string_view text) {
    for (std::size_t at = text.find("(sheet"); at != std::string_view::npos; at = text.find("(sheet", at + 1)) {
        // "(sheet" has 6 characters, so the one after it is at + 6. In "(sheet (at" that is a
        // space and counts; in "(sheet_instances" it is "_" and the search goes on.
        if (at + 6 >= text.size()) break;
        char next = text[at + 6];
        if (next == ' ' || next == '\t' || next == '\n' || next == '\f' || next == '\r') return true;
    }
    return false;
}

// Whether the file holds the bytes, read in pieces: a board may be larger than any limit a whole
// read would need.
Result<bool> file_contains(const std::string& path, std::string_view needle) {
    // O_NOFOLLOW refuses a final link, and O_NONBLOCK keeps the open from hanging on a pipe.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return os_error(errno);
    std::string window;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return os_error(errno);
        }
        if (n == 0) return false;
        window.append(buffer, static_cast<std::size_t>(n));
        if (window.find(needle) != std::string::npos) return true;
        // Keep the tail that could begin a match split across two reads.
        if (window.size() >= needle.size()) window.erase(0, window.size() - (needle.size() - 1));
    }
}

// The schematic, rules and tables of a board that the build copies beside it.
Result<void> place_build_design(const WorkingCopy& copy, const std::string& input) {
    const std::string schematic = with_extension(copy.design, "kicad_sch");
    if (entry_of(schematic) != Entry::Regular)
        return fail("Route & export needs a local schematic with the same filename as the board.");
    // Only the one schematic is copied, so a design with sub-sheets would arrive incomplete; it is
    // turned away before anything is copied.
    std::string text = TRY(read_file_limited(schematic));
    if (has_sub_sheets(text))
        return fail(
            "This schematic has sub-sheets. Use Route a copy, then check the result in the original KiCad project.");
    TRY_VOID(copy_file_into(copy.design, input));
    const std::string folder = folder_of(copy.design);
    for (const std::string& neighbour :
         {schematic, with_extension(copy.design, "kicad_pro"), with_extension(copy.design, "kicad_dru"),
          join(folder, "fp-lib-table"), join(folder, "sym-lib-table")}) {
        // Optional files that are missing are skipped, but a link stops the job: leaving it out
        // would silently change the rules or tables in use.
        switch (entry_of(neighbour)) {
            case Entry::Link:
                return fail(std::string(kLinkedDesignFile));
            case Entry::Regular:
                TRY_VOID(copy_file_into(neighbour, input));
                TRY_VOID(copy_file_into(neighbour, copy.export_folder));
                break;
            default:
                break;
        }
    }
    return {};
}

// The router task: the board and its local rules in "input", the rules also beside the outputs.
Result<void> place_router_design(const WorkingCopy& copy) {
    const std::string input = join(copy.export_folder, "input");
    TRY_VOID(make_folder(input));
    TRY_VOID(copy_file_into(copy.design, input));
    for (std::string_view extension : {"kicad_pro", "kicad_dru"}) {
        const std::string rules = with_extension(copy.design, extension);
        switch (entry_of(rules)) {
            case Entry::Link:
                return fail(std::string(kLinkedRules));
            case Entry::Regular:
                TRY_VOID(copy_file_into(rules, copy.export_folder));
                TRY_VOID(copy_file_into(rules, input));
                break;
            default:
                break;
        }
    }
    return {};
}

// The member on the way to the router's setting, or nothing when the way is not there.
const nlohmann::json* member(const nlohmann::json& value, const char* name) {
    // The result points into value and is valid only as long as that object lives and keeps the
    // member.
    if (!value.is_object()) return nullptr;
    auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
}

}  // namespace

Result<void> prepare_route_design(const WorkingCopy& copy) {
    const std::string input = join(copy.export_folder, "input");
    for (const std::string& folder : {input, join(copy.export_folder, "fabrication")}) {
        // The generator has already made "input", so it is checked instead of created, and lstat
        // makes a link in its place fail. "fabrication" is made new in both cases.
        if (copy.generated && folder == input) {
            struct stat st {};
            if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return fail("The generated project folder is missing or linked.");
            continue;
        }
        TRY_VOID(make_folder(folder));
    }
    if (copy.task == Task::Beacon) return place_beacon_files(copy.export_folder, copy.directory, copy.generated);
    return place_build_design(copy, input);
}

Result<void> prepare_working_copy(const WorkingCopy& copy) {
    if (copy.task == Task::Build || copy.task == Task::Beacon) {
        TRY_VOID(prepare_route_design(copy));
    } else if (copy.task == Task::Router) {
        TRY_VOID(place_router_design(copy));
    } else {
        return {};
    }

    const std::string routing = join(copy.export_folder, ".routing");
    TRY_VOID(make_folder(routing));
    const std::string copy_path = join(copy.export_folder, file_name_of(copy.design));
    // Taken from the export folder, where the task's step has just placed them, not from the
    // user's project.
    for (std::string_view extension : {"kicad_pro", "kicad_dru"}) {
        const std::string rules = with_extension(copy_path, extension);
        if (is_regular_file(rules)) TRY_VOID(copy_file_into(rules, routing));
    }

    if (managed_router_python(copy.tools.router)) {
        const std::string name = file_name_of(copy.design);
        if (name.empty()) return fail("Missing board name.");
        // read_project_rules makes "source" itself, and ".routing" must exist before that.
        TRY_VOID(read_project_rules(join(join(copy.export_folder, "input"), name), join(routing, "source")));
    }
    return {};
}

// Builds a folder with the board, its rules and a project file that settles
// same_net_pad_clearance. If the board names the router's settings or the project sets the
// clearance, the project is copied unchanged; otherwise 0.2 is added to it. With no project file,
// the result is {"kicad_routing_tools":{"same_net_pad_clearance":0.2}}.
Result<void> read_project_rules(const std::string& board, const std::string& source) {
    TRY_VOID(make_folder(source));
    TRY_VOID(copy_file_into(board, source));
    const std::string rules = with_extension(board, "kicad_dru");
    if (is_regular_file(rules)) TRY_VOID(copy_file_into(rules, source));

    const std::string project = with_extension(board, "kicad_pro");
    const bool has_project = is_regular_file(project);
    nlohmann::json settings = nlohmann::json::object();
    if (has_project) {
        std::string text = TRY(read_file_limited(project));
        auto parsed = parse_json_slice(text);
        if (!parsed) return fail("Cannot read KiCad project rules: " + parsed.message());
        settings = std::move(parsed).value();
    }

    bool board_says = TRY(file_contains(board, kRouterSettings));
    const nlohmann::json* tools = member(settings, "kicad_routing_tools");
    bool project_says = tools && member(*tools, "same_net_pad_clearance");
    if (board_says || project_says) {
        if (has_project) TRY_VOID(copy_file_into(project, source));
        return {};
    }

    // member gives nothing for a project that is no object, so such a file gets this far, and the
    // operator[] below would throw on an array or a number.
    if (!settings.is_object()) return fail("Invalid KiCad project settings.");
    nlohmann::json& routing = settings["kicad_routing_tools"];
    // operator[] adds a null when the name is absent, and only that null becomes an object. A null
    // already in the file leaves tools set, so it is refused on the next line.
    if (routing.is_null() && !tools) routing = nlohmann::json::object();
    if (!routing.is_object()) return fail("Invalid KiCad Routing Tools settings.");
    routing["same_net_pad_clearance"] = kSameNetPadClearance;
    const std::string name = file_name_of(project);
    if (name.empty()) return fail("Missing KiCad project name.");
    std::string text;
    // dump throws on a string that is not valid UTF-8.
    try {
        // A generic object keeps its members in byte order at every level; no spaces, no breaks.
        text = settings.dump();
    } catch (const std::exception& e) {
        return fail("Cannot read KiCad project rules: " + std::string(e.what()));
    }
    return write_new_file(join(source, name), text);
}

Result<void> apply_routed_output(const std::string& output, const std::string& export_folder,
                                 const std::string& copy_path) {
    const std::string routing = join(export_folder, ".routing");
    // The name must match because copy_file_into is given only a folder; another name would leave
    // the expected board missing from the export folder.
    if (entry_of(routing) == Entry::Link || file_name_of(output) != file_name_of(copy_path))
        return fail("Unexpected routing output.");
    return copy_file_into(output, export_folder);
}

}  // namespace brindlex::ee
