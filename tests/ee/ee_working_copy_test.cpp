// The working copy of the routing jobs on copies of KiCad's demos, with the real KiCad 10 of the
// test root: what lands in input, beside the outputs, in .routing and in .routing/source (the
// router's clearance setting), the refusals of linked, missing and misnamed design files and of
// sub-sheets, the project rules of the managed router, and the routed board coming back.
#include <gtest/gtest.h>

#include <filesystem>

#include "ee/build/working_copy.h"
#include "ee/checks.h"
#include "support/ee_routing.h"

namespace brindlex::ee {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::read_file;
using test::RoutingProject;
using test::write_file;

constexpr const char* kEcc83 = "ecc83/ecc83-pp.kicad_pcb";

// Stopping at the first step means that each file found in the export folder was put there by
// preparation and not by a KiCad tool or the router.
TEST(WorkingCopy, ABuildCopiesTheBoardWithItsNeighboursAndTheRouterGetsItsSetting) {
    RoutingProject project;
    ASSERT_TRUE(project.install_router("route_unchanged.py"));
    std::string demo = project.copy_demo("ecc83");
    // Read before the job runs, because the text serves twice: as the base of the expected router
    // settings and as proof at the end that the demo's own project file kept its bytes.
    std::string original_project = read_file(demo + "/ecc83-pp.kicad_pro");

    auto run = test::run_until_first_step(project.job(Task::Build, kEcc83));
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    // The outer ok says that the job got under way; the inner one is its verdict, which is false
    // here because the run was cut short.
    EXPECT_FALSE(run.result->ok);
    ASSERT_EQ(run.progress.size(), 1u);
    EXPECT_EQ(run.progress[0].index, 1u);
    // Steps count from 1, and a build announces 15 of them, against 3 for the router task on the
    // same board. A change to the list of steps changes this number.
    EXPECT_EQ(run.progress[0].total, 15u);

    std::string folder = project.folder(*run.result);
    using Names = std::vector<std::string>;
    // The names are compared as vectors, so order counts as well as content: the expected lists
    // stand in byte order, with ".routing" ahead of the letters.
    EXPECT_EQ(names_in(folder + "/input"), (Names{"ecc83-pp.kicad_pcb", "ecc83-pp.kicad_pro", "ecc83-pp.kicad_sch",
                                                  "fp-lib-table", "sym-lib-table"}));
    // Beside the outputs: everything but the board, which arrives only as the router's result.
    EXPECT_EQ(names_in(folder), (Names{".routing", "ecc83-pp.kicad_pro", "ecc83-pp.kicad_sch", "fabrication",
                                       "fp-lib-table", "input", "sym-lib-table"}));
    EXPECT_EQ(names_in(folder + "/fabrication"), Names{});
    // No board lies directly in .routing yet. That is where the router writes its result, so a
    // copy placed here beforehand could pass for a routed board.
    EXPECT_EQ(names_in(folder + "/.routing"), (Names{"ecc83-pp.kicad_pro", "source"}));
    // The router's source folder gets just what routing reads, the board and its project file; the
    // schematic and the library tables stay out.
    EXPECT_EQ(names_in(folder + "/.routing/source"), (Names{"ecc83-pp.kicad_pcb", "ecc83-pp.kicad_pro"}));
    for (const char* name : {"ecc83-pp.kicad_pcb", "ecc83-pp.kicad_sch", "fp-lib-table"})
        EXPECT_EQ(read_file(folder + "/input/" + name), read_file(demo + "/" + name)) << name;
    // Equality covers all permission bits, so one bit for group or others would fail: the folder
    // must be exactly 0700 and the copied file on the next line exactly 0600.
    EXPECT_EQ(fs::status(folder + "/input").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder + "/input/fp-lib-table").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // The router's copy of the project: every setting kept, the clearance added, written compact
    // with the members of every object in byte order.
    auto expected = nlohmann::json::parse(original_project);
    // Guards the expectation below. If the demo already carried this member, the router's copy
    // would have to stay unchanged and the test would no longer show the clearance being added.
    ASSERT_FALSE(expected.contains("kicad_routing_tools"));
    // Subscripting a missing key creates it, so this one line adds both the routing object and the
    // number in it. The parsed object keeps its keys sorted, which is why dump() gives the byte
    // order expected of the written file.
    expected["kicad_routing_tools"]["same_net_pad_clearance"] = 0.2;
    std::string routed_project = read_file(folder + "/.routing/source/ecc83-pp.kicad_pro");
    EXPECT_EQ(routed_project, expected.dump());
    // Only the copy under source carries the added setting. The one directly in .routing and the
    // demo's own file must match the original byte for byte.
    EXPECT_EQ(read_file(folder + "/.routing/ecc83-pp.kicad_pro"), original_project);
    EXPECT_EQ(read_file(demo + "/ecc83-pp.kicad_pro"), original_project);
}

// Each refusal ends the job before its first step with one text.
TEST(WorkingCopy, BuildRefusesMisnamedLinkedAndHierarchicalDesigns) {
    // A row names a demo and its board, an optional change made to the copied demo before the job,
    // and the complete refusal text. The change is null where the demo is refused just as KiCad
    // ships it.
    struct Case {
        const char* name;
        const char* demo;
        const char* source;
        std::function<void(const std::string& folder)> change;
        std::string text;
    } cases[] = {
        {"schematic named otherwise", "ecc83", kEcc83,
         [](const std::string& f) { fs::rename(f + "/ecc83-pp.kicad_sch", f + "/other.kicad_sch"); },
         "Route & export needs a local schematic with the same filename as the board."},
        {"schematic linked", "ecc83", kEcc83,
         [](const std::string& f) {
             // The link points to a file in the same folder with the right content, so the refusal
             // can come only from the entry being a link, not from where it leads or what it
             // holds.
             fs::rename(f + "/ecc83-pp.kicad_sch", f + "/other.kicad_sch");
             fs::create_symlink("other.kicad_sch", f + "/ecc83-pp.kicad_sch");
         },
         "Route & export needs a local schematic with the same filename as the board."},
        {"library table linked", "ecc83", kEcc83,
         [](const std::string& f) {
             // The same pattern for a library table: the real file stays beside the link, so the
             // table is neither missing nor outside the project.
             fs::rename(f + "/fp-lib-table", f + "/fp-lib-table.real");
             fs::create_symlink("fp-lib-table.real", f + "/fp-lib-table");
         },
         "Route & export needs local schematic, rules and library tables. A linked file was found."},
        {"rules linked", "ecc83", kEcc83,
         [](const std::string& f) {
             // The ecc83 demo has no rules file of its own, so a real one is written under another
             // name first and the link takes the name that belongs to the board.
             write_file(f + "/rules.txt", "(version 1)\n");
             fs::create_symlink("rules.txt", f + "/ecc83-pp.kicad_dru");
         },
         "Route & export needs local schematic, rules and library tables. A linked file was found."},
        {"pic_programmer has a sub-sheet", "pic_programmer", "pic_programmer/pic_programmer.kicad_pcb", nullptr,
         "This schematic has sub-sheets. Use Route a copy, then check the result in the original KiCad project."},
        {"complex_hierarchy has sub-sheets", "complex_hierarchy", "complex_hierarchy/complex_hierarchy.kicad_pcb",
         nullptr,
         "This schematic has sub-sheets. Use Route a copy, then check the result in the original KiCad project."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each row gives a new exports folder as well, which the count of
        // exactly one entry further down depends on.
        RoutingProject project;
        ASSERT_TRUE(project.install_router("route_unchanged.py"));
        std::string demo = project.copy_demo(c.demo);
        // A std::function made from nullptr is empty and tests as false; calling it without this
        // test would throw.
        if (c.change) c.change(demo);
        auto run = test::run_until_first_step(project.job(Task::Build, c.source));
        // The refusal comes as a failed result and with no progress at all, so a caller can tell
        // it from a job that started and then failed.
        ASSERT_FALSE(run.result.ok());
        EXPECT_EQ(run.result.message(), c.text);
        EXPECT_TRUE(run.progress.empty());
        // Nothing of the design was copied before a refusal of the schematic.
        fs::path exports = project.root + "/brindlex-exports";
        // The export folder exists even for a refused job. The count is asserted before element 0
        // is read, so an empty exports folder ends the test instead of indexing past the end.
        ASSERT_EQ(names_in(exports).size(), 1u);
        std::string folder = (exports / names_in(exports)[0]).string();
        // The prefixes pick out the schematic refusals. "Route & export needs a local" matches the
        // first two rows and "This" the two hierarchies, while the linked table and rules say
        // "needs local", without the "a", so nothing is claimed about their input folder.
        if (std::string(c.text).starts_with("Route & export needs a local") || std::string(c.text).starts_with("This"))
            EXPECT_EQ(names_in(folder + "/input"), std::vector<std::string>{});
    }
}

// A missing table is simply not copied, and a schematic that only names its sheet instances is
// no hierarchy.
TEST(WorkingCopy, MissingNeighboursAreSkipped) {
    RoutingProject project;
    ASSERT_TRUE(project.install_router("route_unchanged.py"));
    std::string demo = project.copy_demo("ecc83");
    fs::remove(demo + "/fp-lib-table");
    fs::remove(demo + "/ecc83-pp.kicad_pro");
    // Makes sure the demo really holds the troublesome text: a plain search for "(sheet" would
    // match "(sheet_instances" and take this flat schematic for one with sub-sheets.
    ASSERT_NE(read_file(demo + "/ecc83-pp.kicad_sch").find("(sheet_instances"), std::string::npos);
    auto run = test::run_until_first_step(project.job(Task::Build, kEcc83));
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    std::string folder = project.folder(*run.result);
    using Names = std::vector<std::string>;
    EXPECT_EQ(names_in(folder + "/input"), (Names{"ecc83-pp.kicad_pcb", "ecc83-pp.kicad_sch", "sym-lib-table"}));
    // With no project file in the design there is nothing to copy into .routing, so source is its
    // only entry.
    EXPECT_EQ(names_in(folder + "/.routing"), (Names{"source"}));
    // Without a project file the router's source folder gets one holding only its setting.
    EXPECT_EQ(read_file(folder + "/.routing/source/ecc83-pp.kicad_pro"),
              R"({"kicad_routing_tools":{"same_net_pad_clearance":0.2}})");
}

// The router task needs no schematic, so neither it nor the library tables are copied. The
// design's rules file goes along with the project file to each of the four places listed below.
TEST(WorkingCopy, TheRouterCopiesItsLocalRulesAndRefusesLinkedOnes) {
    RoutingProject project;
    ASSERT_TRUE(project.install_router("route_unchanged.py"));
    std::string demo = project.copy_demo("ecc83");
    write_file(demo + "/ecc83-pp.kicad_dru", "(version 1)\n(rule wide (constraint track_width (min 0.2mm)))\n");

    auto run = test::run_until_first_step(project.job(Task::Router, kEcc83));
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    ASSERT_EQ(run.progress.size(), 1u);
    // The three steps are the DRC before routing, the router itself and the DRC after it.
    EXPECT_EQ(run.progress[0].total, 3u);
    std::string folder = project.folder(*run.result);
    using Names = std::vector<std::string>;
    // Compared with a build of the same demo, the schematic and both library tables are absent
    // here and the rules file is new.
    EXPECT_EQ(names_in(folder + "/input"), (Names{"ecc83-pp.kicad_dru", "ecc83-pp.kicad_pcb", "ecc83-pp.kicad_pro"}));
    EXPECT_EQ(names_in(folder), (Names{".routing", "ecc83-pp.kicad_dru", "ecc83-pp.kicad_pro", "input"}));
    EXPECT_EQ(names_in(folder + "/.routing"), (Names{"ecc83-pp.kicad_dru", "ecc83-pp.kicad_pro", "source"}));
    EXPECT_EQ(names_in(folder + "/.routing/source"),
              (Names{"ecc83-pp.kicad_dru", "ecc83-pp.kicad_pcb", "ecc83-pp.kicad_pro"}));

    // Both files that carry design rules are tried, each in a fresh project, so that one link at a
    // time causes the refusal.
    for (const char* linked : {"ecc83-pp.kicad_dru", "ecc83-pp.kicad_pro"}) {
        SCOPED_TRACE(linked);
        RoutingProject other;
        ASSERT_TRUE(other.install_router("route_unchanged.py"));
        std::string copy = other.copy_demo("ecc83");
        write_file(copy + "/real-rules", "(version 1)\n");
        // Works for both names: the project file exists and has to make way for the link, while
        // the rules file is not in the demo, and fs::remove only returns false for a missing file.
        fs::remove(copy + "/" + linked);
        fs::create_symlink("real-rules", copy + "/" + linked);
        auto refused = test::run_until_first_step(other.job(Task::Router, kEcc83));
        ASSERT_FALSE(refused.result.ok());
        EXPECT_EQ(refused.result.message(),
                  "Routing requires local project rules. Copy linked rules into the project first.");
        EXPECT_TRUE(refused.progress.empty());
    }
}

// read_project_rules on its own: what the managed router's source folder receives.
TEST(ProjectRules, TheRoutersClearanceIsAddedOnlyWhereTheDesignDoesNotSetIt) {
    // The last two fields work together. A non-empty failure means the call must fail with a
    // message starting that way, and copied is ignored; otherwise copied is the exact text of the
    // written project, or nothing when no project file may appear.
    struct Case {
        const char* name;
        std::optional<std::string> project;  // nothing: no project file
        std::string board;
        std::optional<std::string> copied;  // the source folder's project, or the failure
        std::string failure;
    } cases[] = {
        {"added, members kept and sorted",
         R"({"meta": {"version": 1, "filename": "b.kicad_pro"}, "board": {"x": [1, 2.5]}})", "(kicad_pcb)",
         R"({"board":{"x":[1,2.5]},"kicad_routing_tools":{"same_net_pad_clearance":0.2},"meta":{"filename":"b.kicad_pro","version":1}})",
         ""},
        {"an empty routing member is filled", R"({"kicad_routing_tools": {"records_rev": 3}})", "(kicad_pcb)",
         R"({"kicad_routing_tools":{"records_rev":3,"same_net_pad_clearance":0.2}})", ""},
        {"already set: unchanged", "{\n  \"kicad_routing_tools\": {\"same_net_pad_clearance\": 0.35}\n}\n",
         "(kicad_pcb)", "{\n  \"kicad_routing_tools\": {\"same_net_pad_clearance\": 0.35}\n}\n", ""},
        {"set to null still counts as set", R"({"kicad_routing_tools": {"same_net_pad_clearance": null}})",
         "(kicad_pcb)", R"({"kicad_routing_tools": {"same_net_pad_clearance": null}})", ""},
        {"the board names the settings: unchanged", R"({"meta": {}})",
         "(kicad_pcb (property \"kicad_routing_tools\" \"x\"))", R"({"meta": {}})", ""},
        {"the board names the settings without a project: none written", std::nullopt,
         "(kicad_pcb (property \"kicad_routing_tools\" \"x\"))", std::nullopt, ""},
        {"the word without its quotes does not count", R"({})", "(kicad_pcb kicad_routing_tools)",
         R"({"kicad_routing_tools":{"same_net_pad_clearance":0.2}})", ""},
        {"no project", std::nullopt, "(kicad_pcb)", R"({"kicad_routing_tools":{"same_net_pad_clearance":0.2}})", ""},
        {"a number", R"({"kicad_routing_tools": 5})", "(kicad_pcb)", std::nullopt,
         "Invalid KiCad Routing Tools settings."},
        {"an array", R"([])", "(kicad_pcb)", std::nullopt, "Invalid KiCad project settings."},
        {"a text", R"("x")", "(kicad_pcb)", std::nullopt, "Invalid KiCad project settings."},
        {"broken", R"({"meta": )", "(kicad_pcb)", std::nullopt, "Cannot read KiCad project rules: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, since read_project_rules has to create source itself and
        // refuses one that already exists.
        test::TempDir dir;
        fs::create_directories(dir / "input");
        // The project file is found through the board's name: input/b.kicad_pcb leads to
        // input/b.kicad_pro beside it, and both names carry over into source.
        std::string board = dir / "input/b.kicad_pcb";
        write_file(board, c.board);
        if (c.project) write_file(dir / "input/b.kicad_pro", *c.project);
        // Two kinds of output come from this call. Where the clearance is added, the JSON is
        // written anew and compact; where it is not, the text passes through untouched, so
        // {"meta": {}} keeps its space when the board names the settings.
        auto made = read_project_rules(board, dir / "source");
        if (!c.failure.empty()) {
            ASSERT_FALSE(made.ok());
            // Only the start is compared, because for broken JSON the parser's own wording follows
            // the fixed text.
            EXPECT_TRUE(made.message().starts_with(c.failure)) << made.message();
            continue;
        }
        ASSERT_TRUE(made.ok()) << made.message();
        // The board goes over byte for byte in all the rows that succeed, even when it is what
        // decides about the clearance.
        EXPECT_EQ(read_file(dir / "source/b.kicad_pcb"), c.board);
        if (c.copied)
            EXPECT_EQ(read_file(dir / "source/b.kicad_pro"), *c.copied);
        else
            EXPECT_FALSE(fs::exists(dir / "source/b.kicad_pro"));
    }

    // The parser's own reason follows the text, and an existing source folder is refused.
    test::TempDir dir;
    write_file(dir / "b.kicad_pcb", "(kicad_pcb)");
    // The misspelt literal "tru" makes the parser fail inside a value, after the object has begun
    // correctly.
    write_file(dir / "b.kicad_pro", "{\"a\": tru}");
    auto broken = read_project_rules(dir / "b.kicad_pcb", dir / "source");
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.message().find("syntax error"), std::string::npos) << broken.message();
    // The folder stands in the way because the failed call above made it: source is created before
    // the project is parsed and is not removed on failure. A retry therefore needs a new or
    // cleared folder.
    auto again = read_project_rules(dir / "b.kicad_pcb", dir / "source");
    EXPECT_EQ(again.message(), "File exists (os error 17)");
}

// The routed board arrives in the export folder only through the router's own result.
TEST(RoutedOutput, TheRoutedBoardComesBackUnderTheBoardsName) {
    RoutingProject project;
    std::string python = project.python10();
    // An empty path means there is no Python to build the fixture with, so the test ends here and
    // not in a less clear process error.
    ASSERT_FALSE(python.empty());
    // Two resistors and one net between them, saved by KiCad 10 itself.
    std::string fixture = project.root + "/pair";
    fs::create_directories(fixture);
    // The script places R1 at x = 110 mm and R2 at 120 mm. Index 1 - i gives the net to the second
    // pad of R1 and the first pad of R2, which face each other, so a straight track can join them.
    // Four segments close a board outline from 100 to 130 mm by 90 to 110 mm. With -c, sys.argv[1]
    // is the board path that follows the script.
    auto made = test::run_process(
        {python, "-I", "-c",
         "import sys, pcbnew\n"
         "b = pcbnew.NewBoard(sys.argv[1])\n"
         "net = pcbnew.NETINFO_ITEM(b, '/A'); b.Add(net)\n"
         "for i, x in enumerate((110, 120)):\n"
         "    f = pcbnew.FootprintLoad('/usr/share/kicad/footprints/Resistor_SMD.pretty', 'R_0805_2012Metric')\n"
         "    f.SetReference('R%d' % (i + 1)); f.SetPosition(pcbnew.VECTOR2I(pcbnew.FromMM(x), pcbnew.FromMM(100)))\n"
         "    b.Add(f); f.Pads()[1 - i].SetNet(net)\n"
         "for (x1, y1), (x2, y2) in (((100, 90), (130, 90)), ((130, 90), (130, 110)), ((130, 110), (100, 110)), ((100, "
         "110), (100, 90))):\n"
         "    s = pcbnew.PCB_SHAPE(b); s.SetShape(pcbnew.SHAPE_T_SEGMENT); s.SetLayer(pcbnew.Edge_Cuts)\n"
         "    s.SetStart(pcbnew.VECTOR2I(pcbnew.FromMM(x1), pcbnew.FromMM(y1))); "
         "s.SetEnd(pcbnew.VECTOR2I(pcbnew.FromMM(x2), pcbnew.FromMM(y2))); b.Add(s)\n"
         "pcbnew.SaveBoard(sys.argv[1], b)\n",
         fixture + "/pair.kicad_pcb"},
        fixture);
    ASSERT_EQ(made.status, 0) << made.err;

    ASSERT_TRUE(project.install_router("route_straight.py"));
    // The complete job runs this time, because the board reaches the export folder only after the
    // router has finished.
    auto run = test::run_ee(project.job(Task::Router, "pair/pair.kicad_pcb"));
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    ASSERT_TRUE(run.result->ok) << run.result->log;
    std::string folder = project.folder(*run.result);
    auto before = nlohmann::json::parse(read_file(folder + "/before-drc.json"));
    auto after = nlohmann::json::parse(read_file(folder + "/drc.json"));
    // One net with two pads and no track is exactly one open connection. The straight track closes
    // it, so the count must go from 1 to 0 between the two reports.
    EXPECT_EQ(before["unconnected_items"].size(), 1u);
    EXPECT_EQ(after["unconnected_items"].size(), 0u);
    // The DRC saved the routed copy in KiCad 10's format; the design itself stayed unrouted.
    std::string routed = read_file(folder + "/pair.kicad_pcb");
    EXPECT_NE(routed.find("(version 20260206)"), std::string::npos);
    EXPECT_NE(routed.find("(segment"), std::string::npos);
    EXPECT_EQ(read_file(fixture + "/pair.kicad_pcb").find("(segment"), std::string::npos);
    EXPECT_TRUE(test::lists_file(*run.result, "pair.kicad_pcb"));
    // The managed router ran isolated, on its source copy, with the placement locked.
    ASSERT_EQ(run.progress.size(), 3u);
    // The label is the full command line. Its output path lies in .routing and not in the export
    // folder, so the result can be examined before it takes the board's place.
    EXPECT_EQ(run.progress[1].label, project.python + " -I " + project.router + " " + folder +
                                         "/.routing/source/pair.kicad_pcb " + folder +
                                         "/.routing/pair.kicad_pcb --keep-placement --board-rules --no-bus-step");

    struct Case {
        const char* router;
        std::string log_end;
    } cases[] = {
        // The result under another name leaves the expected output missing.
        {"route_renamed.py", "Expected output is missing or empty.\n"},
        // A routing folder replaced by a link is not trusted.
        {"route_linked.py", "Unexpected routing output."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.router);
        // Installing again swaps the router inside the same project. The runs stay apart because
        // the export folder is looked up from each run's own result.
        ASSERT_TRUE(project.install_router(c.router));
        auto failed = test::run_ee(project.job(Task::Router, "pair/pair.kicad_pcb"));
        ASSERT_TRUE(failed.result.ok()) << failed.result.message();
        EXPECT_FALSE(failed.result->ok);
        // The exit status must be 0 in both rows: the router claims success, and the job fails
        // over what it finds in .routing afterwards.
        EXPECT_TRUE(failed.result->log.ends_with("\nExit 0\n" + c.log_end)) << failed.result->log;
        EXPECT_FALSE(fs::exists(project.folder(*failed.result) + "/pair.kicad_pcb"));
        EXPECT_EQ(failed.progress.size(), 2u);  // the DRC after routing never ran
    }
}

// Another router than the managed one runs on a Python 3.15 from PATH, without -I, on the copy
// in input, and gets no source folder.
TEST(RoutedOutput, AnotherRouterRunsOnTheInputCopy) {
    // The fixed system locations come before PATH in the search, so with either file present the
    // wrapper made below would not be picked and the expected command line would not match.
    if (fs::exists("/usr/local/bin/python3.15") || fs::exists("/usr/bin/python3.15"))
        GTEST_SKIP() << "a system Python 3.15 would be taken before PATH's";
    RoutingProject project;
    std::string python = project.python10();
    ASSERT_FALSE(python.empty());
    std::string demo = project.copy_demo("ecc83");
    // Taking the tracks out of the demo leaves connections open. If nothing were removed, the last
    // expectation of this test would have nothing to show.
    ASSERT_GT(test::strip_blocks(demo + "/ecc83-pp.kicad_pcb", "segment", true), 0u);
    std::string router = project.home + "/KiCadRoutingTools/py_router/autoroute.py";
    write_file(router, read_file(test::kRouters + "/route_unchanged.py"));
    // The wrapper has the name that is searched for and hands over to KiCad's Python. "$@" keeps
    // each argument whole, and exec makes the interpreter's exit status that of the wrapper.
    test::write_script(project.dir / "bin/python3.15", "exec '" + python + "' \"$@\"\n");
    // The join yields "<dir>/bin:/usr/bin:/bin", so only the first entry lies in the test's folder
    // and the system tools stay reachable.
    test::ScopedEnv path("PATH", project.dir / "bin:/usr/bin:/bin");
    Job job{"j", project.root, kEcc83, Task::Router, Paths{project.kicad10(), "", ""}};
    auto run = test::run_ee(job);
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    std::string folder = project.folder(*run.result);
    ASSERT_GE(run.progress.size(), 2u);
    // Against the managed router's command, -I and the three options are missing and the board
    // comes from input. The output path in .routing is the same for both.
    EXPECT_EQ(run.progress[1].label, project.dir / "bin/python3.15 " + router + " " + folder +
                                         "/input/ecc83-pp.kicad_pcb " + folder + "/.routing/ecc83-pp.kicad_pcb");
    EXPECT_FALSE(fs::exists(folder + "/.routing/source"));
    // The unchanged copy keeps the open connections; the router task does not judge them.
    EXPECT_TRUE(run.result->ok) << run.result->log;
    auto after = nlohmann::json::parse(read_file(folder + "/drc.json"));
    // Together with the ok verdict above, this shows that open connections alone do not fail a
    // router job.
    EXPECT_FALSE(after["unconnected_items"].empty());
}

}  // namespace
}  // namespace brindlex::ee
