// The step plans as data: every task's programs, arguments and outputs on KiCad 9 and 10, the
// design and tool rules in their order, and the step labels.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "ee/plan.h"
#include "support/test_support.h"

namespace brindlex::ee {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;
using Args = std::vector<std::string>;

// A design folder with a board and its schematic, an export folder, a managed router with its
// interpreter, a checkout router, Freerouting as a program and as a JAR, and java on PATH.
struct PlanFixture : ::testing::Test {
    TempDir dir;
    std::string design_folder = dir / "proj";
    std::string board = design_folder + "/board.kicad_pcb";
    std::string schematic = design_folder + "/board.kicad_sch";
    std::string exports = dir / "proj/brindlex-exports/build-0123456789";
    std::string kicad = dir / "bin/kicad-cli";
    std::string data = dir / "data";
    std::string managed_root = data + "/dev.brindlex.app/electrical/KiCadRoutingTools-0.24.18";
    std::string managed_router = managed_root + "/plugins/py_router/autoroute.py";
    std::string managed_python = managed_root + "/env/bin/python3.15";
    std::string checkout_router = dir / "home/KiCadRoutingTools/py_router/autoroute.py";
    std::string path_python = dir / "bin/python3.15";
    std::string java = dir / "bin/java";
    ScopedEnv home{"HOME", dir / "home"};
    ScopedEnv data_home{"XDG_DATA_HOME", data};
    ScopedEnv path{"PATH", dir / "bin"};

    void SetUp() override {
        write_file(board, "(kicad_pcb)");
        write_file(schematic, "(kicad_sch)");
        write_script(kicad, "exit 0\n");
        write_file(managed_router, "");
        write_script(managed_python, "exit 0\n");
        write_file(checkout_router, "");
        write_script(path_python, "exit 0\n");
        write_script(java, "exit 0\n");
    }

    std::string out(const std::string& name) const { return exports + "/" + name; }

    std::vector<Step> plan(Task task, const Paths& tools, const std::string& design, bool kicad10) {
        auto steps = build_ee_plan(task, tools, design, exports, kicad10);
        EXPECT_TRUE(steps.ok()) << (steps.ok() ? "" : steps.message());
        return steps.ok() ? *steps : std::vector<Step>{};
    }
    std::string failure(Task task, const Paths& tools, const std::string& design, bool kicad10) {
        auto steps = build_ee_plan(task, tools, design, exports, kicad10);
        return steps.ok() ? "(a plan of " + std::to_string(steps->size()) + " steps)" : steps.message();
    }
};

const Args kBomFields = {
    "--fields", "Reference,Value,Footprint,Manufacturer,MPN,Manufacturer Part Number,Datasheet,${QUANTITY},${DNP}",
    "--labels", "References,Value,Footprint,Manufacturer,MPN,Manufacturer Part Number,Datasheet,Qty,DNP"};

Args concat(std::initializer_list<Args> parts) {
    Args all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(PlanFixture, SingleExportsAreOneKicadCliStepEach) {
    Paths tools{kicad, "", ""};
    struct Case {
        Task task;
        std::string design;
        Args args;
        std::string output;
    } cases[] = {
        {Task::Erc, schematic, {"sch", "erc", "--format", "json", "--output", out("erc.json"), schematic}, "erc.json"},
        {Task::Bom, schematic,
         concat({{"sch", "export", "bom", "--exclude-dnp"}, kBomFields, {"--output", out("bom.csv"), schematic}}),
         "bom.csv"},
        {Task::Netlist,
         schematic,
         {"sch", "export", "netlist", "--format", "kicadsexpr", "--output", out("connections.net"), schematic},
         "connections.net"},
        {Task::Glb,
         board,
         {"pcb", "export", "glb", "--subst-models", "--no-dnp", "--output", out("assembly.glb"), board},
         "assembly.glb"},
        {Task::Step,
         board,
         {"pcb", "export", "step", "--subst-models", "--no-dnp", "--output", out("assembly.step"), board},
         "assembly.step"},
    };
    for (const auto& c : cases) {
        for (bool kicad10 : {false, true}) {
            auto steps = plan(c.task, tools, c.design, kicad10);
            ASSERT_EQ(steps.size(), 1u);
            EXPECT_EQ(steps[0], (Step{kicad, c.args, out(c.output)})) << task_word(c.task);
        }
    }
}

TEST_F(PlanFixture, DrcAddsParityForALocalSchematicAndRefillsOnKicadTen) {
    Paths tools{kicad, "", ""};
    auto nine = plan(Task::Drc, tools, board, false);
    ASSERT_EQ(nine.size(), 1u);
    EXPECT_EQ(nine[0],
              (Step{kicad,
                    {"pcb", "drc", "--format", "json", "--schematic-parity", "--output", out("drc.json"), board},
                    out("drc.json")}));
    auto ten = plan(Task::Drc, tools, board, true);
    ASSERT_EQ(ten.size(), 1u);
    EXPECT_EQ(ten[0].args, (Args{"pcb", "drc", "--format", "json", "--schematic-parity", "--refill-zones", "--output",
                                 out("drc.json"), board}));

    // A linked or missing schematic is no local schematic.
    std::filesystem::remove(schematic);
    ASSERT_EQ(::symlink((dir / "elsewhere.kicad_sch").c_str(), schematic.c_str()), 0);
    write_file(dir / "elsewhere.kicad_sch", "(kicad_sch)");
    EXPECT_EQ(plan(Task::Drc, tools, board, false)[0].args,
              (Args{"pcb", "drc", "--format", "json", "--output", out("drc.json"), board}));
    std::filesystem::remove(schematic);
    EXPECT_EQ(plan(Task::Drc, tools, board, false)[0].args,
              (Args{"pcb", "drc", "--format", "json", "--output", out("drc.json"), board}));
}

TEST_F(PlanFixture, FabricationIsAStrictDrcGerbersDrillAndPositionsInTheExportFolder) {
    Paths tools{kicad, "", ""};
    const Args positions = {"pcb", "export",        "pos",      "--format",           "csv", "--units",
                            "mm",  "--exclude-dnp", "--output", out("positions.csv"), board};
    auto nine = plan(Task::Fabrication, tools, board, false);
    EXPECT_EQ(
        nine,
        (std::vector<Step>{
            {kicad,
             {"pcb", "drc", "--format", "json", "--schematic-parity", "--severity-error", "--exit-code-violations",
              "--output", out("drc.json"), board},
             out("drc.json")},
            {kicad, {"pcb", "export", "gerbers", "--no-protel-ext", "--output", exports + "/", board}, std::nullopt},
            {kicad, {"pcb", "export", "drill", "--output", exports + "/", board}, std::nullopt},
            {kicad, positions, out("positions.csv")},
        }));
    auto ten = plan(Task::Fabrication, tools, board, true);
    ASSERT_EQ(ten.size(), 4u);
    EXPECT_EQ(ten[0].args, (Args{"pcb", "drc", "--format", "json", "--schematic-parity", "--refill-zones",
                                 "--severity-error", "--exit-code-violations", "--output", out("drc.json"), board}));
    EXPECT_EQ(ten[1].args,
              (Args{"pcb", "export", "gerbers", "--no-protel-ext", "--check-zones", "--output", exports + "/", board}));
}

TEST_F(PlanFixture, RouterChecksOnACopyRoutesIntoRoutingAndSavesTheRefilledCopyOnKicadTen) {
    // The managed router: isolated interpreter, its source copy and its three options.
    auto managed = plan(Task::Router, {kicad, managed_router, ""}, board, true);
    EXPECT_EQ(managed, (std::vector<Step>{
                           {kicad,
                            {"pcb", "drc", "--format", "json", "--refill-zones", "--output", out("before-drc.json"),
                             out("input/board.kicad_pcb")},
                            out("before-drc.json")},
                           {managed_python,
                            {"-I", managed_router, out(".routing/source/board.kicad_pcb"),
                             out(".routing/board.kicad_pcb"), "--keep-placement", "--board-rules", "--no-bus-step"},
                            out(".routing/board.kicad_pcb")},
                           {kicad,
                            {"pcb", "drc", "--format", "json", "--refill-zones", "--save-board", "--output",
                             out("drc.json"), out("board.kicad_pcb")},
                            out("drc.json")},
                       }));
    // Another router runs on python3.15 from PATH with the input copy, and KiCad 9 saves nothing.
    auto checkout = plan(Task::Router, {kicad, checkout_router, ""}, board, false);
    ASSERT_EQ(checkout.size(), 3u);
    EXPECT_EQ(checkout[1], (Step{path_python,
                                 {checkout_router, out("input/board.kicad_pcb"), out(".routing/board.kicad_pcb")},
                                 out(".routing/board.kicad_pcb")}));
    EXPECT_EQ(checkout[2].args,
              (Args{"pcb", "drc", "--format", "json", "--output", out("drc.json"), out("board.kicad_pcb")}));
    // Without kicad-cli there is nothing to check: routing alone.
    auto alone = plan(Task::Router, {"", checkout_router, ""}, board, false);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].program, path_python);
}

TEST_F(PlanFixture, FreeroutingRunsTheProgramOrTheJarThroughJava) {
    std::string dsn = design_folder + "/board.dsn";
    write_file(dsn, "(pcb)");
    const Args tail = {"-de",
                       dsn,
                       "-do",
                       out("routed.ses"),
                       "--gui.enabled=false",
                       "--api_server.enabled=false",
                       "--usage_and_diagnostic_data.basic_telemetry=false",
                       "--usage_and_diagnostic_data.extended_telemetry=false"};
    std::string cli = dir / "bin/freerouting-cli";
    write_script(cli, "exit 0\n");
    EXPECT_EQ(plan(Task::Freerouting, {"", "", cli}, dsn, false), (std::vector<Step>{{cli, tail, out("routed.ses")}}));
    std::string jar = dir / "fr.jar";
    EXPECT_EQ(plan(Task::Freerouting, {"", "", jar}, dsn, false),
              (std::vector<Step>{{java, concat({{"-jar", jar}, tail}), out("routed.ses")}}));
    std::string upper = dir / "FR.JAR";
    EXPECT_EQ(plan(Task::Freerouting, {"", "", upper}, dsn, false)[0].program, upper);  // exact ending only
}

TEST_F(PlanFixture, BuildIsFifteenStepsFromTheOtherPlansWithParityOnTheRoutedChecks) {
    Paths tools{kicad, managed_router, ""};
    auto steps = plan(Task::Build, tools, board, true);
    const std::string routed = out("board.kicad_pcb");
    const std::string sch = out("board.kicad_sch");
    const std::string fab = out("fabrication");
    std::vector<Step> expected = {
        {kicad, {"sch", "erc", "--format", "json", "--output", out("erc.json"), sch}, out("erc.json")},
        {kicad,
         {"sch", "export", "netlist", "--format", "kicadsexpr", "--output", out("connections.net"), sch},
         out("connections.net")},
        {kicad, concat({{"sch", "export", "bom", "--exclude-dnp"}, kBomFields, {"--output", out("bom.csv"), sch}}),
         out("bom.csv")},
        {kicad, {"sch", "export", "pdf", "--output", out("schematic.pdf"), sch}, out("schematic.pdf")},
        {kicad,
         {"pcb", "drc", "--schematic-parity", "--format", "json", "--refill-zones", "--output", out("before-drc.json"),
          out("input/board.kicad_pcb")},
         out("before-drc.json")},
        {managed_python,
         {"-I", managed_router, out(".routing/source/board.kicad_pcb"), out(".routing/board.kicad_pcb"),
          "--keep-placement", "--board-rules", "--no-bus-step"},
         out(".routing/board.kicad_pcb")},
        {kicad,
         {"pcb", "drc", "--schematic-parity", "--format", "json", "--refill-zones", "--save-board", "--output",
          out("drc.json"), routed},
         out("drc.json")},
        {kicad,
         {"pcb", "render", "--width", "1440", "--height", "1040", "--background", "transparent", "--quality", "high",
          "--use-board-stackup-colors", "--rotate", "-30,0,-18", "--zoom", "0.87", "--perspective", "--output",
          out("assembly.png"), routed},
         out("assembly.png")},
        {kicad,
         {"pcb", "export", "glb", "--subst-models", "--no-dnp", "--output", out("assembly.glb"), routed},
         out("assembly.glb")},
        {kicad,
         {"pcb", "export", "step", "--subst-models", "--no-dnp", "--output", out("assembly.step"), routed},
         out("assembly.step")},
        {kicad,
         {"pcb", "export", "pdf", "--mode-multipage", "--layers", "F.Cu,B.Cu,F.Silkscreen,B.Silkscreen,Edge.Cuts",
          "--scale", "0", "--check-zones", "--output", out("layout.pdf"), routed},
         out("layout.pdf")},
        {kicad,
         {"pcb", "export", "gerbers", "--check-zones", "--no-protel-ext", "--layers",
          "*.Cu,F.Mask,B.Mask,F.Paste,B.Paste,F.Silkscreen,B.Silkscreen,Edge.Cuts", "--output", fab + "/", routed},
         std::nullopt},
        {kicad, {"pcb", "export", "drill", "--excellon-separate-th", "--output", fab + "/", routed}, std::nullopt},
        {kicad,
         {"pcb", "export", "pos", "--format", "csv", "--units", "mm", "--exclude-dnp", "--output", out("positions.csv"),
          routed},
         out("positions.csv")},
        {"/usr/bin/zip", {"-q", "-X", "-D", "-j", "-r", "-y", out("gerbers.zip"), fab}, out("gerbers.zip")},
    };
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], expected[i]) << "step " << i + 1;

    // The Beacon is the same build on the board inside the export folder.
    EXPECT_EQ(plan(Task::Beacon, tools, out("Beacon.kicad_pcb"), true).size(), 15u);
}

TEST_F(PlanFixture, TheFirstFailingRuleWins) {
    std::string dsn = design_folder + "/board.dsn";
    std::string plus = dir / "a+b/board.dsn";
    std::string upper_board = design_folder + "/BOARD.KICAD_PCB";
    write_file(upper_board, "");
    struct Case {
        const char* name;
        Task task;
        Paths tools;
        std::string design;
        bool kicad10;
        std::string expected;
    } cases[] = {
        {"schematic task on a board", Task::Erc, {kicad, "", ""}, board, false, "Select a .kicad_sch file."},
        {"board task on a schematic", Task::Drc, {kicad, "", ""}, schematic, false, "Select a .kicad_pcb file."},
        {"freerouting on a board", Task::Freerouting, {"", "", "/x/fr"}, board, false, "Select a .dsn file."},
        {"extension before the tool", Task::Glb, {"", "", ""}, schematic, false, "Select a .kicad_pcb file."},
        {"no kicad-cli", Task::Bom, {"", "", ""}, schematic, false, "Select kicad-cli under Tools."},
        {"upper-case board accepted", Task::Step, {kicad, "", ""}, upper_board, false, "(a plan of 1 steps)"},
        {"router without router",
         Task::Router,
         {kicad, "", ""},
         board,
         false,
         "Select KiCad Routing Tools\xE2\x80\x99 autoroute.py under Tools."},
        {"freerouting without it", Task::Freerouting, {"", "", ""}, dsn, false, "Select Freerouting under Tools."},
        {"freerouting on a + path",
         Task::Freerouting,
         {"", "", dir / "fr.jar"},
         plus,
         false,
         "Freerouting treats + as a file separator. Choose a path without it."},
        {"build on KiCad 9",
         Task::Build,
         {kicad, managed_router, ""},
         board,
         false,
         "Route & export needs KiCad 10 or later to refill the routed board."},
        {"build without kicad-cli on KiCad 10",
         Task::Build,
         {"", managed_router, ""},
         board,
         true,
         "Select kicad-cli under Tools."},
        {"build without a router",
         Task::Beacon,
         {kicad, "", ""},
         board,
         true,
         "Select KiCad Routing Tools\xE2\x80\x99 autoroute.py under Tools."},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.task, c.tools, c.design, c.kicad10), c.expected) << c.name;
}

TEST_F(PlanFixture, PythonAndJavaMustBeThere) {
    std::filesystem::remove(path_python);
    EXPECT_EQ(failure(Task::Router, {kicad, checkout_router, ""}, board, false),
              "Install Python 3.15 for KiCad Routing Tools.");
    std::filesystem::remove(managed_python);  // a managed router never takes another Python
    write_script(path_python, "exit 0\n");
    EXPECT_EQ(failure(Task::Router, {kicad, managed_router, ""}, board, false),
              "Install Python 3.15 for KiCad Routing Tools.");
    std::filesystem::remove(java);
    std::string dsn = design_folder + "/board.dsn";
    EXPECT_EQ(failure(Task::Freerouting, {"", "", dir / "fr.jar"}, dsn, false),
              "Install a Java runtime for Freerouting.");
}

TEST(StepLabel, QuotesOnlyArgumentsWithASpace) {
    struct Case {
        Step step;
        std::string label;
    } cases[] = {
        {{"/usr/bin/kicad-cli", {"pcb", "drc", "--output", "/p/x.json"}, std::nullopt},
         "/usr/bin/kicad-cli pcb drc --output /p/x.json"},
        {{"/opt/my tools/kicad-cli", {"a b", "c"}, std::nullopt}, "/opt/my tools/kicad-cli \"a b\" c"},
        {{"/k", {"say \"hi\" \\ now"}, std::nullopt}, "/k \"say \\\"hi\\\" \\\\ now\""},
        {{"/k", {"tab\there x", "cr\rlf\n x"}, std::nullopt}, "/k \"tab\\there x\" \"cr\\rlf\\n x\""},
        {{"/k", {std::string("nul\0 x", 6), "del\x7f x", "c1\xC2\x85 x", "\xC3\xA9 x"}, std::nullopt},
         "/k \"nul\\u{0} x\" \"del\\u{7f} x\" \"c1\\u{85} x\" \"\xC3\xA9 x\""},
        {{"/k", {"no\"space", "tab\tonly"}, std::nullopt}, "/k no\"space tab\tonly"},
        {{"/k", {}, std::nullopt}, "/k"},
    };
    for (const auto& c : cases) EXPECT_EQ(step_label(c.step), c.label);
}

}  // namespace
}  // namespace brindlex::ee
