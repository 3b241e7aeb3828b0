// The step plans as tables: kicad-cli's argument lists per export, the extension each task
// needs, and the small builders that turn them into steps. The full build is assembled from the
// other plans by calling build_ee_plan itself.
#include "ee/plan.h"

#include <sys/stat.h>

#include <cstdio>

#include "ee/file_kind.h"
#include "ee/job_files.h"
#include "ee/tools.h"
#include "util/utf8.h"

namespace brindlex::ee {
namespace {

using Table = std::vector<std::string_view>;

// Turns a task, the tool paths and a design into an ordered list of steps, each a program with its
// arguments and perhaps an output file; nothing is started here. build_ee_plan checks the design's
// extension, answers the single exports from a table and hands the other tasks to a builder. The
// tables hold just the leading arguments, because kicad_cli_step adds the output and the input.
// Some choices depend on the disk, such as whether a schematic lies beside the board, so a plan
// fits the moment it was made.
const Table kErc = {"sch", "erc", "--format", "json"};
// kicad-cli 9 fills the quantity and DNP columns only for the ${...} forms; 10 gives the same
// file for both.
const Table kBom = {
    "sch",      "export",
    "bom",      "--exclude-dnp",
    "--fields", "Reference,Value,Footprint,Manufacturer,MPN,Manufacturer Part Number,Datasheet,${QUANTITY},${DNP}",
    "--labels", "References,Value,Footprint,Manufacturer,MPN,Manufacturer Part Number,Datasheet,Qty,DNP"};
const Table kNetlist = {"sch", "export", "netlist", "--format", "kicadsexpr"};
const Table kGlb = {"pcb", "export", "glb", "--subst-models", "--no-dnp"};
const Table kStep = {"pcb", "export", "step", "--subst-models", "--no-dnp"};
const Table kDrill = {"pcb", "export", "drill"};
const Table kPositions = {"pcb", "export", "pos", "--format", "csv", "--units", "mm", "--exclude-dnp"};
const Table kSchematicPdf = {"sch", "export", "pdf"};
const Table kRender = {"pcb",
                       "render",
                       "--width",
                       "1440",
                       "--height",
                       "1040",
                       "--background",
                       "transparent",
                       "--quality",
                       "high",
                       "--use-board-stackup-colors",
                       "--rotate",
                       "-30,0,-18",
                       "--zoom",
                       "0.87",
                       "--perspective"};
const Table kLayoutPdf = {"pcb",          "export",
                          "pdf",          "--mode-multipage",
                          "--layers",     "F.Cu,B.Cu,F.Silkscreen,B.Silkscreen,Edge.Cuts",
                          "--scale",      "0",
                          "--check-zones"};
// --check-zones can stand here unconditionally because build_plan refuses anything below KiCad 10;
// the Fabrication task adds it by version instead.
const Table kBuildGerbers = {"pcb",
                             "export",
                             "gerbers",
                             "--check-zones",
                             "--no-protel-ext",
                             "--layers",
                             "*.Cu,F.Mask,B.Mask,F.Paste,B.Paste,F.Silkscreen,B.Silkscreen,Edge.Cuts"};
// Differs from kDrill in that plated and unplated holes go to separate files.
const Table kBuildDrill = {"pcb", "export", "drill", "--excellon-separate-th"};

// The single-export tasks: one kicad-cli step on the design.
struct SingleExport {
    Task task;
    const Table* table;
    // A bare file name, which kicad_cli_step joins to the export folder.
    std::string_view output;
};
const SingleExport kSingleExports[] = {
    {Task::Erc, &kErc, "erc.json"},
    {Task::Bom, &kBom, "bom.csv"},
    {Task::Netlist, &kNetlist, "connections.net"},
    {Task::Glb, &kGlb, "assembly.glb"},
    {Task::Step, &kStep, "assembly.step"},
};

std::string_view required_extension(Task task) {
    switch (task) {
        case Task::Erc:
        case Task::Bom:
        case Task::Netlist:
            return "kicad_sch";
        case Task::Freerouting:
            return "dsn";
        // The board tasks end up here, and so would a new Task value, so one that reads another
        // kind of file needs its own case above.
        default:
            return "kicad_pcb";
    }
}

// stat follows links and lstat does not, so together they accept a regular file and turn away a
// link to one. A missing path gives false.
bool is_plain_regular_file(const std::string& path) {
    struct stat followed {
    }, own{};
    return ::stat(path.c_str(), &followed) == 0 && S_ISREG(followed.st_mode) && ::lstat(path.c_str(), &own) == 0 &&
           !S_ISLNK(own.st_mode);
}

// For paths that go into argument lists and labels; a step's program and output fields keep the
// path's own bytes.
std::string text(const std::string& path) { return utf8_lossy(path); }

// Plans up to three steps: a check of the input board, the routing run, and a check of the board
// in the export folder. Without kicad-cli both checks drop out and the routing step stands alone.
// Of the design path just the file name is used.
Result<std::vector<Step>> router_plan(const Paths& tools, const std::string& design, const std::string& export_folder,
                                      bool kicad10) {
    if (tools.router.empty()) return fail("Select KiCad Routing Tools\xE2\x80\x99 autoroute.py under Tools.");
    auto python = find_router_python(tools.router);
    if (!python) return fail("Install Python 3.15 for KiCad Routing Tools.");
    std::string name = file_name_of(design);
    if (name.empty()) return fail("Missing board.");

    std::vector<Step> steps;
    if (!tools.kicad.empty())
        steps.push_back(TRY(drc_args(Task::Router, kicad10, tools.kicad, export_folder,
                                     join(join(export_folder, "input"), name), "before-drc.json", false)));

    // A managed interpreter changes three things: the source is read from .routing/source instead
    // of input, Python gets -I, and three more routing flags follow the paths.
    bool managed = managed_router_python(tools.router).has_value();
    std::string routing = join(export_folder, ".routing");
    std::string source = managed ? join(join(routing, "source"), name) : join(join(export_folder, "input"), name);
    std::string target = join(routing, name);
    Step route{*python, {}, target};
    // -I runs Python isolated from PYTHON* variables and the user's site packages. It has to
    // precede the script, since whatever follows the script is passed to the script.
    if (managed) route.args.emplace_back("-I");
    route.args.insert(route.args.end(), {text(tools.router), text(source), text(target)});
    if (managed) route.args.insert(route.args.end(), {"--keep-placement", "--board-rules", "--no-bus-step"});
    steps.push_back(std::move(route));

    // This board lies directly in the export folder, which is what makes drc_args add --save-board
    // on KiCad 10.
    if (!tools.kicad.empty())
        steps.push_back(TRY(
            drc_args(Task::Router, kicad10, tools.kicad, export_folder, join(export_folder, name), "drc.json", false)));
    return steps;
}

Result<std::vector<Step>> freerouting_plan(const Paths& tools, const std::string& design,
                                           const std::string& export_folder) {
    if (tools.freerouting.empty()) return fail("Select Freerouting under Tools.");
    if (design.find('+') != std::string::npos)
        return fail("Freerouting treats + as a file separator. Choose a path without it.");
    Step step;
    // A .jar cannot start by itself, so Java becomes the program and the jar its argument; other
    // paths are run directly. The comparison is case-sensitive.
    if (tools.freerouting.ends_with(".jar")) {
        auto java = find_java();
        if (!java) return fail("Install a Java runtime for Freerouting.");
        step.program = *java;
        step.args = {"-jar", text(tools.freerouting)};
    } else {
        step.program = tools.freerouting;
    }
    std::string routed = join(export_folder, "routed.ses");
    // Appended after the jar, because Java would take options placed before -jar as its own.
    step.args.insert(
        step.args.end(),
        {"-de", text(design), "-do", text(routed), "--gui.enabled=false", "--api_server.enabled=false",
         "--usage_and_diagnostic_data.basic_telemetry=false", "--usage_and_diagnostic_data.extended_telemetry=false"});
    step.output = routed;
    return std::vector<Step>{std::move(step)};
}

Result<std::vector<Step>> build_plan(const Paths& tools, const std::string& design, const std::string& export_folder,
                                     bool kicad10) {
    if (!kicad10) return fail("Route & export needs KiCad 10 or later to refill the routed board.");
    std::string name = file_name_of(design);
    if (name.empty()) return fail("Missing board name.");
    // The steps below read the board and schematic from the export folder, so copies must be there
    // under the design's name. For "/p/a.kicad_pcb" these are a.kicad_pcb and a.kicad_sch in that
    // folder.
    std::string board = join(export_folder, name);
    std::string schematic = with_extension(board, "kicad_sch");
    std::string fabrication = join(export_folder, "fabrication");

    std::vector<Step> steps;
    auto append = [&](std::vector<Step> more) { steps.insert(steps.end(), more.begin(), more.end()); };
    // Passing true for kicad10 is right because the guard at the top has already returned for
    // older versions. An empty kicad path also fails here, at the ERC step, so the routing plan
    // below is sure to include both its checks.
    for (Task inner : {Task::Erc, Task::Netlist, Task::Bom})
        append(TRY(build_ee_plan(inner, tools, schematic, export_folder, true)));
    steps.push_back(TRY(kicad_cli_step(tools.kicad, export_folder, schematic, kSchematicPdf, "schematic.pdf")));

    auto routing = TRY(build_ee_plan(Task::Router, tools, design, export_folder, true));
    // A first argument of "pcb" marks the kicad-cli steps and passes over the Python one. drc_args
    // leaves parity out for Router, so it is inserted here after the two subcommand words: "pcb
    // drc --schematic-parity --format json ...".
    for (auto& step : routing)
        if (!step.args.empty() && step.args[0] == "pcb") step.args.insert(step.args.begin() + 2, "--schematic-parity");
    append(std::move(routing));

    // The board exports follow the routing plan because its last check refills the zones and saves
    // the board; run earlier, they would show the state before that.
    steps.push_back(TRY(kicad_cli_step(tools.kicad, export_folder, board, kRender, "assembly.png")));
    for (Task inner : {Task::Glb, Task::Step}) append(TRY(build_ee_plan(inner, tools, board, export_folder, true)));
    steps.push_back(TRY(kicad_cli_step(tools.kicad, export_folder, board, kLayoutPdf, "layout.pdf")));
    // Gerbers and drill files share the fabrication folder, and no single output is recorded
    // because kicad-cli picks the file names.
    steps.push_back(TRY(kicad_cli_step(tools.kicad, fabrication, board, kBuildGerbers, std::nullopt)));
    steps.push_back(TRY(kicad_cli_step(tools.kicad, fabrication, board, kBuildDrill, std::nullopt)));
    steps.push_back(TRY(kicad_cli_step(tools.kicad, export_folder, board, kPositions, "positions.csv")));

    std::string zip = join(export_folder, "gerbers.zip");
    // Has to come after the two fabrication steps, since it packs the folder they fill.
    steps.push_back(
        Step{std::string(kPackProgram), {"-q", "-X", "-D", "-j", "-r", "-y", text(zip), text(fabrication)}, zip});
    return steps;
}

// Appends the argument in double quotes, with inner quotes and backslashes escaped so that the end
// stays recognisable: a "b" becomes "a \"b\"".
void append_escaped(std::string& out, std::string_view arg) {
    out += '"';
    for (std::size_t i = 0; i < arg.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(arg[i]);
        unsigned code = c;
        std::size_t length = 1;
        if (c == 0xC2 && i + 1 < arg.size()) {  // U+0080 to U+00BF
            code = (static_cast<unsigned char>(arg[i + 1]) & 0x3Fu) | 0x80u;
            length = 2;
        }
        switch (code) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
                    char escaped[16];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", code);
                    out += escaped;
                } else {
                    out.append(arg.substr(i, length));
                }
        }
        // The loop adds one itself, so a two-byte character needs one more to skip its second
        // byte.
        i += length - 1;
    }
    out += '"';
}

}  // namespace

// A space is the sole trigger for quoting an argument, and the program path is not quoted even
// when it holds one. The label therefore cannot be split back into arguments reliably; use the
// step's own fields for that.
std::string step_label(const Step& step) {
    std::string label = text(step.program);
    for (const auto& arg : step.args) {
        label += ' ';
        if (arg.find(' ') == std::string::npos)
            label += arg;
        else
            append_escaped(label, arg);
    }
    return label;
}

// Completes a table into a runnable step. kErc with folder "/x", name "erc.json" and input
// "/x/a.kicad_sch" gives "sch erc --format json --output /x/erc.json /x/a.kicad_sch", and
// step.output is "/x/erc.json".
Result<Step> kicad_cli_step(const std::string& kicad, const std::string& output_folder, const std::string& input,
                            const std::vector<std::string_view>& table, std::optional<std::string_view> output_name) {
    if (kicad.empty()) return fail("Select kicad-cli under Tools.");
    Step step{kicad, {table.begin(), table.end()}, std::nullopt};
    step.args.emplace_back("--output");
    if (output_name) {
        step.output = join(output_folder, *output_name);
        step.args.push_back(text(*step.output));
    } else {
        // Without a name the output is a folder, marked by the trailing slash, and step.output
        // stays empty.
        step.args.push_back(text(output_folder) + "/");
    }
    step.args.push_back(text(input));
    return step;
}

Result<Step> drc_args(Task task, bool kicad10, const std::string& kicad, const std::string& export_folder,
                      const std::string& board, std::string_view output_name, bool strict) {
    Table args = {"pcb", "drc", "--format", "json"};
    // Parity needs a schematic of the same name beside the board: "/p/a.kicad_pcb" looks for
    // "/p/a.kicad_sch". Router is left out because build_plan adds the flag to those steps itself.
    if (task != Task::Router && is_plain_regular_file(with_extension(board, "kicad_sch")))
        args.push_back("--schematic-parity");
    if (kicad10) args.push_back("--refill-zones");
    auto slash = board.rfind('/');
    // A board directly under the root keeps "/" as its folder instead of an empty text, which is
    // reserved for a path without a slash.
    std::string board_folder = slash == std::string::npos ? std::string() : board.substr(0, slash == 0 ? 1 : slash);
    // The router's first check reads the board in the input folder, which fails this comparison,
    // so that copy is not rewritten. The board in the export folder passes and keeps its refilled
    // zones.
    if (kicad10 && task == Task::Router && paths_equal(board_folder, export_folder)) args.push_back("--save-board");
    // Makes kicad-cli report violations through its exit code, counting errors alone. Fabrication
    // asks for this; the other plans pass false and leave violations to the JSON report.
    if (strict) args.insert(args.end(), {"--severity-error", "--exit-code-violations"});
    return kicad_cli_step(kicad, export_folder, board, args, output_name);
}

Result<std::vector<Step>> build_ee_plan(Task task, const Paths& tools, const std::string& design,
                                        const std::string& export_folder, bool kicad10) {
    std::string_view extension = required_extension(task);
    // The extension is compared in lower case, so "A.KICAD_PCB" passes. The nested calls from
    // build_plan go through this check too.
    if (lowercase_extension(design) != extension) return fail("Select a ." + std::string(extension) + " file.");

    for (const auto& single : kSingleExports)
        if (single.task == task)
            return std::vector<Step>{
                TRY(kicad_cli_step(tools.kicad, export_folder, design, *single.table, single.output))};

    switch (task) {
        case Task::Drc:
            return std::vector<Step>{
                TRY(drc_args(task, kicad10, tools.kicad, export_folder, design, "drc.json", false))};
        case Task::Fabrication: {
            Table gerbers = {"pcb", "export", "gerbers", "--no-protel-ext"};
            // Unlike the full build, this task also runs on older versions, so the flag depends on
            // kicad10.
            if (kicad10) gerbers.push_back("--check-zones");
            return std::vector<Step>{
                TRY(drc_args(task, kicad10, tools.kicad, export_folder, design, "drc.json", true)),
                TRY(kicad_cli_step(tools.kicad, export_folder, design, gerbers, std::nullopt)),
                TRY(kicad_cli_step(tools.kicad, export_folder, design, kDrill, std::nullopt)),
                TRY(kicad_cli_step(tools.kicad, export_folder, design, kPositions, "positions.csv")),
            };
        }
        case Task::Router:
            return router_plan(tools, design, export_folder, kicad10);
        case Task::Freerouting:
            return freerouting_plan(tools, design, export_folder);
        case Task::Build:
        case Task::Beacon:
            return build_plan(tools, design, export_folder, kicad10);
        // The single exports have returned above, so this is reached just by a Task value that has
        // neither a table row nor a case.
        default:
            return fail("Select a ." + std::string(extension) + " file.");
    }
}

}  // namespace brindlex::ee
