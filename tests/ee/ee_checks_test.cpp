// The report checks: hand-written reports for every rule and shape, reports that cannot be read,
// the fabrication folder before packing, and real ERC and DRC reports of kicad-cli 9 and 10.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "ee/checks.h"
#include "support/ee_projects.h"

namespace brindlex::ee {
namespace {

using test::EeProject;
using test::TempDir;
using test::write_file;

// "" when the check passed, else its text.
std::string outcome(const Result<void>& result) { return result.ok() ? "" : result.message(); }

// Writes the text to a new file and returns its path. The static counter runs on across calls and
// tests, giving report-0.json, report-1.json and so on, so no case overwrites another's report.
std::string report_file(const TempDir& dir, const std::string& text) {
    static int counter = 0;
    std::string path = dir / ("report-" + std::to_string(counter++) + ".json");
    write_file(path, text);
    return path;
}

// Wraps inner in the given number of arrays: nested(2, "7") gives [[7]].
std::string nested(int levels, const std::string& inner = "") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Two kinds of refusal for a report that did parse: the first means that a violation counts as an
// error, the second that a sheet has the wrong shape. Text that cannot be parsed gets the shorter
// "Invalid ERC report."
const std::string kErcErrors = "ERC reported errors. Review the report before exporting.";
const std::string kInvalidErc = "Invalid ERC report. Export stopped.";

// The cases go from the contents of violations, through the shape of the sheets, to the text
// itself. An empty or missing sheets list is refused because a report that covers no sheet shows
// nothing about the schematic.
TEST(ErcReportCheck, HandWrittenReports) {
    TempDir dir;
    // A violation passes only with severity warning, ignore, excluded or exclusion in exactly that
    // spelling, or with excluded set to true. Whatever else appears, such as "Warning", a number,
    // no severity or an item that is no object, counts as an error, so an unknown value stops the
    // export.
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"clean", R"({"sheets":[{"violations":[]}]})", ""},
        {"tolerated severities", R"({"sheets":[{"violations":[{"severity":"warning"},{"severity":"ignore"},
            {"severity":"excluded"},{"severity":"exclusion"}]}]})",
         ""},
        {"an excluded error", R"({"sheets":[{"violations":[{"severity":"error","excluded":true}]}]})", ""},
        {"excluded false", R"({"sheets":[{"violations":[{"severity":"error","excluded":false}]}]})", kErcErrors},
        {"an error on the second sheet", R"({"sheets":[{"violations":[]},{"violations":[{"severity":"error"}]}]})",
         kErcErrors},
        {"severity in another case", R"({"sheets":[{"violations":[{"severity":"Warning"}]}]})", kErcErrors},
        {"missing severity", R"({"sheets":[{"violations":[{"type":"x"}]}]})", kErcErrors},
        {"severity not text", R"({"sheets":[{"violations":[{"severity":1}]}]})", kErcErrors},
        {"violation not an object", R"({"sheets":[{"violations":["warning"]}]})", kErcErrors},
        {"sheet without violations", R"({"sheets":[{"path":"/"}]})", kInvalidErc},
        {"violations not an array", R"({"sheets":[{"violations":{}}]})", kInvalidErc},
        {"sheet not an object", R"({"sheets":[7]})", kInvalidErc},
        {"no sheets", R"({"sheets":[]})", "Missing sheets in ERC report."},
        {"sheets missing", R"({"violations":[]})", "Missing sheets in ERC report."},
        {"sheets not an array", R"({"sheets":{"violations":[]}})", "Missing sheets in ERC report."},
        {"top level an array", R"([{"sheets":[{"violations":[]}]}])", "Missing sheets in ERC report."},
        {"trailing white space", "{\"sheets\":[{\"violations\":[]}]} \t\r\n", ""},
        {"trailing text", R"({"sheets":[{"violations":[]}]} x)", "Invalid ERC report."},
        {"two values", R"({"sheets":[{"violations":[]}]}{})", "Invalid ERC report."},
        {"byte-order mark", "\xEF\xBB\xBF{\"sheets\":[{\"violations\":[]}]}", "Invalid ERC report."},
        {"not JSON", "Found 0 violations", "Invalid ERC report."},
        {"empty", "", "Invalid ERC report."},
        {"128 levels", "{\"sheets\":[{\"violations\":[]}],\"deep\":" + nested(127) + "}", ""},
        {"129 levels", "{\"sheets\":[{\"violations\":[]}],\"deep\":" + nested(128) + "}", "Invalid ERC report."},
        {"brackets inside strings do not nest", "{\"sheets\":[{\"violations\":[]}],\"s\":\"" + nested(200) + "\\\"[\"}",
         ""},
    };
    // Depth counts the outer object: nested(127) inside it makes 128 levels, which is accepted,
    // and nested(128) makes 129, which is not. Brackets inside a string add nothing, even after an
    // escaped quote, which does not end the string.
    for (const auto& c : cases) EXPECT_EQ(outcome(check_erc_report(report_file(dir, c.text))), c.expected) << c.name;
}

// Each report goes through three checks. The parity check runs once as before routing, where open
// connections are expected, and once as after it, where they stop the export. The strict check
// judges severities and does not ask for empty lists.
TEST(DrcReportChecks, ParityOpenConnectionsAndTheStrictCheck) {
    TempDir dir;
    const std::string differ = "The board and schematic differ. Review schematic parity before exporting.";
    const std::string strict_errors = "DRC reported errors or unresolved items. Review the report before exporting.";
    // Each item has severity error, so the strict check refuses them by severity, while the parity
    // check goes by how many there are.
    const std::string three_open =
        R"("unconnected_items":[{"severity":"error"},{"severity":"error"},{"severity":"error"}])";
    // The lists are treated differently. For parity, one warning in schematic_parity is a
    // difference, and a missing list is refused because KiCad may not have compared at all. The
    // strict check lets both pass, but refuses a list that is present and no array.
    struct Case {
        const char* name;
        std::string text;
        std::string before;  // check_drc_parity with open connections allowed
        // The number in the message is the length of unconnected_items, whatever the items are:
        // three errors give 3, and a single null gives 1.
        std::string after;   // ... not allowed
        std::string strict;  // check_drc_report
    } cases[] = {
        {"clean", R"({"violations":[],"schematic_parity":[],"unconnected_items":[]})", "", "", ""},
        {"warnings only", R"({"violations":[{"severity":"warning"}],"schematic_parity":[],"unconnected_items":[]})", "",
         "", ""},
        {"three open connections", R"({"violations":[],"schematic_parity":[],)" + three_open + "}", "",
         "3 open connections remain. Fabrication export stopped.", strict_errors},
        {"an error", R"({"violations":[{"severity":"error"}],"schematic_parity":[],"unconnected_items":[]})",
         "DRC reported errors. Review the report before exporting.",
         "DRC reported errors. Review the report before exporting.", strict_errors},
        {"an excluded error",
         R"({"violations":[{"severity":"error","excluded":true}],"schematic_parity":[],"unconnected_items":[]})", "",
         "", ""},
        {"a parity warning", R"({"violations":[],"schematic_parity":[{"severity":"warning"}],"unconnected_items":[]})",
         differ, differ, ""},
        {"a parity error", R"({"violations":[],"schematic_parity":[{"severity":"error"}],"unconnected_items":[]})",
         differ, differ, strict_errors},
        {"no parity reported", R"({"violations":[],"unconnected_items":[]})", "KiCad did not report schematic parity.",
         "KiCad did not report schematic parity.", ""},
        {"parity not an array", R"({"violations":[],"schematic_parity":{},"unconnected_items":[]})",
         "KiCad did not report schematic parity.", "KiCad did not report schematic parity.", "Invalid DRC results."},
        {"no open connections reported", R"({"violations":[],"schematic_parity":[]})",
         "KiCad did not report open connections.", "KiCad did not report open connections.", ""},
        {"open connections not an array", R"({"violations":[],"schematic_parity":[],"unconnected_items":5})",
         "KiCad did not report open connections.", "KiCad did not report open connections.", "Invalid DRC results."},
        {"no violations", R"({"schematic_parity":[],"unconnected_items":[]})", "Invalid DRC report. Export stopped.",
         "Invalid DRC report. Export stopped.", "No violations list in the DRC report."},
        {"non-object item", R"({"violations":[],"schematic_parity":[],"unconnected_items":[null]})", "",
         "1 open connections remain. Fabrication export stopped.", strict_errors},
        {"top level an array", R"([])", "Invalid DRC report. Export stopped.", "Invalid DRC report. Export stopped.",
         "No violations list in the DRC report."},
        {"trailing text", R"({"violations":[]}})", "Invalid DRC report.", "Invalid DRC report.", "Invalid DRC report."},
    };
    // One file serves the three checks, so differing answers come from the rules and not from the
    // input.
    for (const auto& c : cases) {
        std::string path = report_file(dir, c.text);
        EXPECT_EQ(outcome(check_drc_parity(path, true)), c.before) << c.name;
        EXPECT_EQ(outcome(check_drc_parity(path, false)), c.after) << c.name;
        EXPECT_EQ(outcome(check_drc_report(path)), c.strict) << c.name;
    }
}

// These reports fail before their contents are looked at, and the reader's own message must come
// through unchanged from the ERC, DRC and parity checks.
TEST(ReportChecks, ReportsThatCannotBeReadGiveTheReadersText) {
    TempDir dir;
    std::string missing = dir / "missing.json";
    std::string fifo = dir / "drc.json";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // reader that opened it in the plain way would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string link = dir / "linked.json";
    write_file(dir / "target.json", R"({"violations":[]})");
    // The link points to a readable report, so the refusal comes from the link itself: error 40 is
    // what Linux gives when an open that must not follow links meets one.
    ASSERT_EQ(::symlink((dir / "target.json").c_str(), link.c_str()), 0);
    // One byte over the limit, and a valid report padded to exactly the limit.
    std::string valid = R"({"violations":[],"schematic_parity":[],"unconnected_items":[]})";
    std::string at_limit = dir / "at-limit.json";
    std::string over = dir / "over.json";
    // Spaces after the value are valid JSON white space, so padding changes the size and not the
    // meaning. The limit is inclusive: 67108864 bytes pass and 67108865 do not.
    write_file(at_limit, valid + std::string(64 * 1024 * 1024 - valid.size(), ' '));
    write_file(over, valid + std::string(64 * 1024 * 1024 - valid.size() + 1, ' '));

    const std::string too_big = "Preview supports files up to 64 MiB.";
    EXPECT_EQ(outcome(check_drc_report(missing)), "No such file or directory (os error 2)");
    EXPECT_EQ(outcome(check_erc_report(missing)), "No such file or directory (os error 2)");
    EXPECT_EQ(outcome(check_drc_report(fifo)), too_big);  // and it does not wait for a writer
    EXPECT_EQ(outcome(check_drc_parity(fifo, true)), too_big);
    EXPECT_EQ(outcome(check_drc_report(link)), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(outcome(check_drc_report(at_limit)), "");
    EXPECT_EQ(outcome(check_drc_report(over)), too_big);
}

// Calls the shared severity rule directly on one list. The second argument names the report kind
// in the message, so the same rule can speak of ERC or DRC.
TEST(ReportChecks, SeverityOfAValue) {
    using nlohmann::json;
    EXPECT_EQ(outcome(check_report_severity(json::array(), "DRC")), "");
    // An empty object is not taken for an empty list: a value that is no array is refused as a
    // malformed report, null included.
    EXPECT_EQ(outcome(check_report_severity(json::object(), "DRC")), "Invalid DRC report. Export stopped.");
    EXPECT_EQ(outcome(check_report_severity(nullptr, "ERC")), kInvalidErc);
    // The warning alone would pass; one error in the list is enough to refuse it.
    EXPECT_EQ(outcome(check_report_severity(json::parse(R"([{"severity":"warning"},{"severity":"error"},5])"), "DRC")),
              "DRC reported errors. Review the report before exporting.");
}

// The check has two stages. First the entries found must be non-empty regular files with an
// allowed extension; then the required endings must be present. The stray notes.txt is therefore
// reported although that folder also lacks its back copper, outline and drill files.
TEST(FabricationOutputs, OnlyNonEmptyGerberDrillAndJobFilesWithTheRequiredOnes) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // name, content ("/" makes a folder, "@" a link)
        // Extensions are allowed in any letter case, but required endings are not matched that
        // way: b-F_Cu.GBR gets through the first stage and still leaves -F_Cu.gbr missing. With
        // several endings missing, the message names one, and an empty folder reports -F_Cu.gbr.
        std::string expected;
    } cases[] = {
        {"complete",
         {{"b-F_Cu.gbr", "x"},
          {"b-B_Cu.gbr", "x"},
          {"b-Edge_Cuts.gbr", "x"},
          {"b-PTH.drl", "x"},
          {"b-job.gbrjob", "x"}},
         ""},
        {"upper-case extensions are allowed",
         {{"b-F_Cu.gbr", "x"}, {"b-B_Cu.gbr", "x"}, {"b-Edge_Cuts.gbr", "x"}, {"b.drl", "x"}, {"b-F_Mask.GBR", "x"}},
         ""},
        {"a stray text file",
         {{"b-F_Cu.gbr", "x"}, {"notes.txt", "x"}},
         "Unexpected or empty fabrication output: notes.txt"},
        {"an empty Gerber", {{"b-F_Cu.gbr", ""}}, "Unexpected or empty fabrication output: b-F_Cu.gbr"},
        {"a folder", {{"sub.gbr", "/"}}, "Unexpected or empty fabrication output: sub.gbr"},
        {"a link", {{"b-F_Cu.gbr", "@"}}, "Unexpected or empty fabrication output: b-F_Cu.gbr"},
        {"no outline",
         {{"b-F_Cu.gbr", "x"}, {"b-B_Cu.gbr", "x"}, {"b.drl", "x"}},
         "Missing fabrication output: -Edge_Cuts.gbr. Check the layers and drill settings."},
        {"endings are case-sensitive",
         {{"b-F_Cu.GBR", "x"}, {"b-B_Cu.gbr", "x"}, {"b-Edge_Cuts.gbr", "x"}, {"b.drl", "x"}},
         "Missing fabrication output: -F_Cu.gbr. Check the layers and drill settings."},
        {"no drill",
         {{"b-F_Cu.gbr", "x"}, {"b-B_Cu.gbr", "x"}, {"b-Edge_Cuts.gbr", "x"}},
         "Missing fabrication output: .drl. Check the layers and drill settings."},
        {"empty", {}, "Missing fabrication output: -F_Cu.gbr. Check the layers and drill settings."},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps files of one case from satisfying or spoiling the next.
        TempDir dir;
        std::string fab = dir / "fabrication";
        std::filesystem::create_directories(fab);
        for (const auto& [name, content] : c.files) {
            std::string path = fab + "/" + name;
            // The link's target is a non-empty Gerber file outside the fabrication folder, so
            // nothing but its being a link can cause the refusal.
            if (content == "/")
                std::filesystem::create_directory(path);
            else if (content == "@")
                write_file(dir / "real.gbr", "x"), std::filesystem::create_symlink(dir / "real.gbr", path);
            else
                write_file(path, content);
        }
        // The check is given the parent folder and looks for "fabrication" inside it.
        EXPECT_EQ(outcome(check_fabrication_outputs(dir.path())), c.expected) << c.name;
    }
    TempDir dir;
    // Nothing has been created in this folder yet, so the missing fabrication folder gives the
    // system's own text.
    EXPECT_EQ(outcome(check_fabrication_outputs(dir.path())), "No such file or directory (os error 2)");
    std::filesystem::create_directories(dir / "elsewhere");
    // A link in place of the folder is refused even though it leads to a real directory, so files
    // from elsewhere cannot be packed.
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "fabrication");
    EXPECT_EQ(outcome(check_fabrication_outputs(dir.path())), "The fabrication directory changed.");
}

// No files are created here: the names alone decide. The last extension counts, so b.drl.txt is no
// drill file, and neither b.gbrjob nor b.gm1 counts as a Gerber file.
TEST(FabricationOutputs, DrillAndGerberFilesByExtensionInAnyCase) {
    struct Case {
        std::vector<std::string> files;
        // The two answers are independent, and an empty list gives false for both.
        bool drill, gerber;
    } cases[] = {
        {{"x/b.drl"}, true, false},
        {{"x/b.DRL"}, true, false},
        {{"b.xln", "b.EXC"}, true, false},
        {{"b.cnc"}, true, false},
        {{"b-F_Cu.gbr"}, false, true},
        {{"b.GTL"}, false, true},
        {{"b.gbl"}, false, true},
        {{"b.drl.txt", "b.gbrjob", "b.gm1"}, false, false},
        {{}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_drill_file(c.files), c.drill) << c.files.size();
        EXPECT_EQ(has_gerber_file(c.files), c.gerber) << c.files.size();
    }
}

// kicad-cli's own reports on the demos and on fixtures made from them, for both versions.
void check_real_reports(bool kicad10) {
    EeProject project;
    // Version 9 is the system's own kicad-cli; version 10 comes through the project's helper,
    // whose empty answer ends the check on the next line.
    std::string kicad = kicad10 ? project.kicad10() : "/usr/bin/kicad-cli";
    ASSERT_FALSE(kicad.empty());
    // The demos are copied because the steps below strip tracks and wires and rewrite project
    // files. Those edits build on each other, so the order of the steps matters.
    std::string ecc83 = project.copy_demo("ecc83");
    std::string pic = project.copy_demo("pic_programmer");
    std::string out = project.dir / "reports";
    std::filesystem::create_directories(out);
    // Runs kicad-cli and returns the path of its JSON report. The last argument must be the input
    // file, because the output options go in front of it: {"sch", "erc", file} becomes sch erc
    // --format json --output path file.
    auto report = [&](std::vector<std::string> args, const std::string& name) {
        std::vector<std::string> argv = {kicad};
        argv.insert(argv.end(), args.begin(), args.end() - 1);
        argv.insert(argv.end(), {"--format", "json", "--output", out + "/" + name, args.back()});
        auto ran = test::run_process(argv, project.root);
        // Status 5 is how kicad-cli answers --exit-code-violations when it finds something, so it
        // means a finished report here and not a failed run.
        EXPECT_TRUE(ran.status == 0 || ran.status == 5) << ran.out << ran.err;
        return out + "/" + name;
    };

    EXPECT_EQ(outcome(check_erc_report(report({"sch", "erc", ecc83 + "/ecc83-pp.kicad_sch"}, "ecc83-erc.json"))), "");
    EXPECT_EQ(outcome(check_erc_report(report({"sch", "erc", pic + "/pic_programmer.kicad_sch"}, "pic-erc.json"))), "");
    // The same report is judged twice below: its parity entries stop the parity check, but as they
    // are warnings the strict check accepts them.
    std::string with_parity =
        report({"pcb", "drc", "--schematic-parity", ecc83 + "/ecc83-pp.kicad_pcb"}, "ecc83-parity.json");
    EXPECT_EQ(outcome(check_drc_parity(with_parity, true)),
              "The board and schematic differ. Review schematic parity before exporting.");
    EXPECT_EQ(outcome(check_drc_report(with_parity)), "");  // warnings only
    std::string plain = report({"pcb", "drc", ecc83 + "/ecc83-pp.kicad_pcb"}, "ecc83-drc.json");
    // Passing here means that a run without --schematic-parity still writes an empty parity list;
    // a missing one would give "KiCad did not report schematic parity."
    EXPECT_EQ(outcome(check_drc_parity(plain, false)), "");

    // Every second track gone: open connections, which the strict check and the routed check refuse.
    ASSERT_GT(test::strip_blocks(ecc83 + "/ecc83-pp.kicad_pcb", "segment", true), 0u);
    std::string open = report({"pcb", "drc", ecc83 + "/ecc83-pp.kicad_pcb"}, "ecc83-open.json");
    auto opened = nlohmann::json::parse(test::read_file(open));
    ASSERT_FALSE(opened["unconnected_items"].empty());
    // The expected number is read from the report itself, so the check does not depend on how a
    // KiCad version counts the gaps.
    EXPECT_EQ(outcome(check_drc_parity(open, false)), std::to_string(opened["unconnected_items"].size()) +
                                                          " open connections remain. Fabrication export stopped.");
    // This run leaves warnings out and asks for a failing status, and the report it writes must
    // still be refused for its open connections.
    EXPECT_EQ(outcome(check_drc_report(
                  report({"pcb", "drc", "--severity-error", "--exit-code-violations", ecc83 + "/ecc83-pp.kicad_pcb"},
                         "ecc83-strict.json"))),
              "DRC reported errors or unresolved items. Review the report before exporting.");

    // No wires: ERC errors; one of them excluded in the project, which kicad-cli marks and keeps
    // as an error.
    ASSERT_GT(test::strip_blocks(ecc83 + "/ecc83-pp.kicad_sch", "wire"), 0u);
    EXPECT_EQ(outcome(check_erc_report(report({"sch", "erc", ecc83 + "/ecc83-pp.kicad_sch"}, "nowires.json"))),
              kErcErrors);
    std::string project_file = ecc83 + "/ecc83-pp.kicad_pro";
    auto settings = nlohmann::json::parse(test::read_file(project_file));
    // Assigning a braced list with one string makes a JSON array with one exclusion. It is written
    // after the run above, so only the next report sees it.
    settings["erc"]["erc_exclusions"] = {
        "pin_not_connected|508000|508000|54a114eb-3233-4517-9c5d-b1447c552b5c|00000000-0000-0000-0000-000000000000|"
        "/28f865a0-4433-4a53-bbd7-b62f276848e4|/28f865a0-4433-4a53-bbd7-b62f276848e4|"};
    write_file(project_file, settings.dump(2));
    // With --severity-exclusions the report holds just the excluded violations, which is why
    // exactly one is expected from a schematic that has more errors.
    std::string excluded =
        report({"sch", "erc", "--severity-exclusions", ecc83 + "/ecc83-pp.kicad_sch"}, "excluded.json");
    auto marked = nlohmann::json::parse(test::read_file(excluded));
    ASSERT_EQ(marked["sheets"][0]["violations"].size(), 1u) << marked.dump();
    // The severity stays "error", so the pass on the next line depends on the excluded mark alone.
    EXPECT_EQ(marked["sheets"][0]["violations"][0]["severity"], "error");
    EXPECT_EQ(outcome(check_erc_report(excluded)), "");

    // A DRC exclusion in pic_programmer's project: gone from the default report, marked in the
    // full one with its own severity.
    std::string pic_project = pic + "/pic_programmer.kicad_pro";
    auto pic_settings = nlohmann::json::parse(test::read_file(pic_project));
    pic_settings["board"]["design_settings"]["drc_exclusions"] = {
        "lib_footprint_mismatch|148082000|97790000|00000000-0000-0000-0000-00005a295fb8|"
        "00000000-0000-0000-0000-000000000000"};
    write_file(pic_project, pic_settings.dump(2));
    auto plain_pic = nlohmann::json::parse(
        test::read_file(report({"pcb", "drc", pic + "/pic_programmer.kicad_pcb"}, "pic-drc.json")));
    // The default report leaves the excluded item out, so the list is empty and the exclusion is
    // known to have matched.
    EXPECT_TRUE(plain_pic["violations"].empty()) << plain_pic["violations"].dump();
    std::string all = report({"pcb", "drc", "--severity-all", pic + "/pic_programmer.kicad_pcb"}, "pic-all.json");
    auto full = nlohmann::json::parse(test::read_file(all));
    // The full report brings the same item back, and it is the only one. The strict check must
    // then accept it whether its own severity is a warning or an error.
    ASSERT_EQ(full["violations"].size(), 1u) << full["violations"].dump();
    EXPECT_EQ(full["violations"][0]["excluded"], true);
    EXPECT_EQ(outcome(check_drc_report(all)), "");
}

// A separate test for each version makes a failure name the KiCad whose report format differs.
TEST(ReportChecks, RealReportsOfKicadNine) { check_real_reports(false); }
TEST(ReportChecks, RealReportsOfKicadTen) { check_real_reports(true); }

}  // namespace
}  // namespace brindlex::ee
