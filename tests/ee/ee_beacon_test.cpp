// The Beacon sample board: its generator on Debian's Python 3.11 and KiCad 10's Python with the
// test root's KiCad 10 libraries (identical runs, the stored copy, its refusals), the Beacon
// files a job starts from, and a whole Beacon build on KiCad 10 with a router that lays a fixed,
// checked set of tracks.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ee/build/beacon.h"
#include "ee/build/beacon_files.h"
#include "ee/tools.h"
#include "support/ee_routing.h"

namespace brindlex::ee {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::read_file;
using test::RoutingProject;
using test::stored_beacon;
using test::write_file;

// The six files that a generator run writes. The tests read them by name, so the order here
// carries no meaning; the sorted listing of a run's folder is compared separately.
const std::vector<std::string> kDesignFiles = {"Beacon.kicad_sch", "Beacon.kicad_pcb", "Beacon.kicad_pro",
                                               "fp-lib-table",     "sym-lib-table",    "pin-map.json"};

// Asks the KiCad 10 script for its root and keeps the first line of the answer. A failing script
// records a test failure and gives "", and the callers then end their test with ASSERT_FALSE,
// since ASSERT macros cannot be used in a function that returns a value.
std::string kicad10_root() {
    auto root = test::run_process({"/bin/sh", test::kKicad10Script, "root"});
    EXPECT_EQ(root.status, 0) << root.err;
    return root.status == 0 ? root.out.substr(0, root.out.find('\n')) : std::string();
}

// "kicad-symbols 10.0.7-1, kicad-footprints 10.0.7-1" from a versions file (tab-separated lines).
std::string library_versions(const std::string& file) {
    std::istringstream lines(read_file(file));
    std::string line, symbols, footprints;
    while (std::getline(lines, line)) {
        // The offsets are the prefix lengths with their tab: "kicad-symbols" has 13 characters
        // plus one, "kicad-footprints" 16 plus one. A package with no line in the file leaves its
        // version blank.
        if (line.starts_with("kicad-symbols\t")) symbols = line.substr(14);
        if (line.starts_with("kicad-footprints\t")) footprints = line.substr(17);
    }
    return "kicad-symbols " + symbols + ", kicad-footprints " + footprints;
}

// Runs the embedded generator under the given Python with cwd as its working folder, so a relative
// output name such as "one" is looked for under cwd afterwards. The program is written there first
// and then fed in on standard input.
test::ProcessResult generate(const std::string& python, const std::string& cwd, const std::vector<std::string>& args) {
    std::string script = cwd + "/.design_beacon.py";
    write_file(script, std::string(beacon_script()));
    // The shell takes the word after the command text as $0, here the Python, and what follows as
    // "$@", so the arguments need no quoting. The redirection supplies the program that "-" reads.
    // With -I and -S, Python ignores its environment variables, user packages and site setup, and
    // exec makes the returned status Python's own.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" -I -S - \"$@\" < " + script, python};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_process(argv, cwd);
}

// The two runs differ in interpreter and in how the libraries are found: "one" is told the folder,
// "two" relies on the default. Equal bytes show that neither choice reaches the output.
TEST(BeaconGenerator, RunsAreIdenticalOnPythonElevenAndFourteenAndMatchTheStoredCopy) {
    RoutingProject project;
    std::string root = kicad10_root();
    ASSERT_FALSE(root.empty());
    std::string libraries = root + "/usr/share/kicad";

    auto eleven = generate("/usr/bin/python3", project.root, {"one", "--libraries", libraries});
    ASSERT_EQ(eleven.status, 0) << eleven.err;
    EXPECT_EQ(eleven.out, "Designed Beacon in one with 10 footprints. Ready for routing.\n");
    EXPECT_EQ(eleven.err, "");
    // KiCad 10's own Python, with its default library folder (the root's /usr/share/kicad).
    std::string python = project.python10();
    ASSERT_FALSE(python.empty());
    auto fourteen = generate(python, project.root, {"two"});
    ASSERT_EQ(fourteen.status, 0) << fourteen.err;

    // The output folder must be open to its owner alone, mode 0700.
    EXPECT_EQ(fs::status(project.root + "/one").permissions(), fs::perms::owner_all);
    EXPECT_EQ(names_in(project.root + "/one"),
              (std::vector<std::string>{"Beacon.kicad_pcb", "Beacon.kicad_pro", "Beacon.kicad_sch", "fp-lib-table",
                                        "pin-map.json", "sym-lib-table"}));
    // The comparison is byte for byte, so number formatting or member order that varied between
    // the two Pythons would show up here with the file's name.
    for (const auto& name : kDesignFiles)
        EXPECT_EQ(read_file(project.root + "/one/" + name), read_file(project.root + "/two/" + name)) << name;
    // The sizes the libraries' tables and the fixed project settings give.
    EXPECT_EQ(fs::file_size(project.root + "/one/fp-lib-table"), 970u);
    // Fixed sizes catch a change that affects both runs alike, which comparing "one" with "two"
    // cannot reveal.
    EXPECT_EQ(fs::file_size(project.root + "/one/sym-lib-table"), 587u);
    EXPECT_EQ(fs::file_size(project.root + "/one/Beacon.kicad_pro"), 1030u);
    std::string board = read_file(project.root + "/one/Beacon.kicad_pcb");
    EXPECT_TRUE(board.starts_with("(kicad_pcb\n\t(version 20260206)\n\t(generator \"brindlex\")\n"))
        << board.substr(0, 80);
    // The generated board is unrouted: tracks and vias come from the routing step of a job.
    EXPECT_EQ(board.find("(segment"), std::string::npos);
    EXPECT_EQ(board.find("(via"), std::string::npos);
    EXPECT_TRUE(read_file(project.root + "/one/Beacon.kicad_sch").starts_with("(kicad_sch\n\t(version 20251024)\n"));

    std::string noted = library_versions(std::string(BRINDLEX_SOURCE_DIR) + "/native/beacon/library-versions");
    std::string present = library_versions(root + ".versions");
    // The stored copy can be compared only when the same library packages are present. The skip
    // leaves the test at once, so this check stands last, after those that hold for whatever
    // versions are installed.
    if (noted != present)
        GTEST_SKIP() << "the stored copy was made from " << noted << "; the test root holds " << present;
    for (const auto& name : kDesignFiles)
        EXPECT_EQ(read_file(project.root + "/one/" + name), stored_beacon(name)) << name;
}

// Library folders are built while the table below is filled in, before the first case runs. Cases
// that use "out" can share the name because a refused run must not create it.
TEST(BeaconGenerator, RefusesExistingTargetsAndIncompleteLibraries) {
    RoutingProject project;
    std::string root = kicad10_root();
    ASSERT_FALSE(root.empty());
    std::string real = root + "/usr/share/kicad";
    // A library folder of links to the root's, with one piece changed.
    auto libraries = [&](const std::string& name, const std::function<void(const std::string&)>& change) {
        std::string folder = project.dir / ("lib-" + name);
        // Links keep the copy cheap and leave the root's libraries untouched, as long as a change
        // replaces a link and does not write through it.
        for (const char* part : {"symbols", "footprints", "template"}) {
            fs::create_directories(folder + "/" + part);
            for (const auto& entry : fs::directory_iterator(real + "/" + part))
                fs::create_symlink(entry.path(), folder + "/" + part + "/" + entry.path().filename().string());
        }
        change(folder);
        return folder;
    };
    // The link has to go first: opening it for writing would follow it and overwrite the library
    // in the KiCad 10 root.
    auto replace = [](const std::string& path, const std::string& text) {
        fs::remove(path);
        write_file(path, text);
    };
    fs::create_directories(project.root + "/taken");
    // The link's target does not exist, so a check that follows links would call the name free.
    // The generator has to refuse it all the same.
    fs::create_symlink(project.dir / "nowhere", project.root + "/dangling");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Status 2 marks arguments that are refused up front, status 1 a library whose contents
        // fall short. Only the end of standard error is compared, so other text may come before
        // the message.
        int status;
        std::string ending;
    } cases[] = {
        {"an existing folder",
         {"taken", "--libraries", real},
         2,
         "Choose a new output directory to keep any existing board intact.\n"},
        {"a dangling link",
         {"dangling", "--libraries", real},
         2,
         "Choose a new output directory to keep any existing board intact.\n"},
        {"no template folder",
         {"out", "--libraries",
          libraries("no-template", [](const std::string& f) { fs::remove_all(f + "/template"); })},
         2,
         "Pass the KiCad 10 shared folder with --libraries.\n"},
        {"a folder without libraries",
         {"out", "--libraries", "/nonexistent"},
         2,
         "Pass the KiCad 10 shared folder with --libraries.\n"},
        {"a symbol missing",
         {"out", "--libraries",
          libraries("no-led",
                    [&](const std::string& f) {
                        std::string text = read_file(real + "/symbols/Device.kicad_sym");
                        // The closing quote and line break tie the match to the symbol named
                        // exactly LED, not to a longer name that starts with it. If the text were
                        // absent, replace would throw, so the case cannot pass on an unchanged
                        // library.
                        auto at = text.find("\n\t(symbol \"LED\"\n");
                        text.replace(at, 17, "\n\t(symbol \"LEX\"\n");
                        replace(f + "/symbols/Device.kicad_sym", text);
                    })},
         1,
         "Symbol Device:LED was not found in the KiCad 10 library\n"},
        {"a symbol library missing",
         {"out", "--libraries",
          libraries("no-switch", [](const std::string& f) { fs::remove(f + "/symbols/Switch.kicad_sym"); })},
         1,
         "Symbol Switch:SW_Push was not found in the KiCad 10 library\n"},
        {"a footprint missing",
         {"out", "--libraries",
          libraries("no-hole", [](const std::string& f) { fs::remove(f + "/footprints/MountingHole.pretty"); })},
         1,
         "Footprint MountingHole:MountingHole_2.2mm_M2 was not found in the KiCad 10 library\n"},
        {"a footprint that is no footprint",
         {"out", "--libraries",
          libraries("bad-led",
                    [&](const std::string& f) {
                        // This entry is a link to a whole folder. Removing the link and making a
                        // real folder keeps the bad footprint out of the root's library. The file
                        // holds two top-level expressions where one footprint is expected.
                        fs::remove(f + "/footprints/LED_SMD.pretty");
                        fs::create_directories(f + "/footprints/LED_SMD.pretty");
                        write_file(f + "/footprints/LED_SMD.pretty/LED_0805_2012Metric.kicad_mod",
                                   "(footprint \"x\" (layer \"F.Cu\")) (extra)");
                    })},
         1,
         "Invalid KiCad 10 footprint\n"},
        {"a row missing from a template table",
         {"out", "--libraries",
          libraries("no-row",
                    [&](const std::string& f) {
                        // Copies the table line by line without the MountingHole row. The
                        // footprint folder itself stays in place, so the refusal can come only
                        // from the table.
                        std::string text = read_file(real + "/template/fp-lib-table"), kept;
                        std::istringstream lines(text);
                        for (std::string line; std::getline(lines, line);)
                            if (line.find("(name \"MountingHole\")") == std::string::npos) kept += line + "\n";
                        replace(f + "/template/fp-lib-table", kept);
                    })},
         1,
         "Missing KiCad library in fp-lib-table\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ran = generate("/usr/bin/python3", project.root, c.args);
        EXPECT_EQ(ran.status, c.status) << ran.err;
        EXPECT_TRUE(ran.err.ends_with(c.ending)) << ran.err;
        EXPECT_EQ(ran.out, "");
        // Nothing was written: the output folder is made only once every file is composed.
        EXPECT_FALSE(fs::exists(project.root + "/out"));
    }
    // The existing folder must still be empty, and the dangling link must not have been used to
    // create its target.
    EXPECT_EQ(names_in(project.root + "/taken"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(project.dir / "nowhere"));
}

// Without the managed router's Python (or without a KiCad install's libraries) the job has no
// generator step and starts from the stored copy.
TEST(BeaconJob, WithoutPrerequisitesItStartsFromTheStoredCopy) {
    RoutingProject project;
    ASSERT_TRUE(project.install_router("route_beacon.py"));
    // The wrapper belongs to no KiCad install, so there are no libraries to design from.
    EXPECT_FALSE(find_beacon_prerequisites(resolve_tool_paths(project.tools())));
    auto run = test::run_until_first_step(project.job(Task::Beacon, "Beacon.kicad_pcb"));
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    // With no generator step, the first of the 15 steps is already the schematic check. An added
    // design step would change both the total and this first label.
    ASSERT_EQ(run.progress.size(), 1u);
    EXPECT_EQ(run.progress[0].index, 1u);
    EXPECT_EQ(run.progress[0].total, 15u);
    EXPECT_TRUE(run.progress[0].label.find(" sch erc ") != std::string::npos) << run.progress[0].label;
    EXPECT_TRUE(run.result->log.starts_with("$ " + project.kicad10() + " sch erc ")) << run.result->log;

    std::string folder = project.folder(*run.result);
    using Names = std::vector<std::string>;
    // At this point the board exists only under input. Beacon.kicad_pcb is missing from the top
    // level because the routed board has not been written yet.
    EXPECT_EQ(names_in(folder),
              (Names{".routing", "Beacon.kicad_pro", "Beacon.kicad_sch", "README.md", "design_beacon.py", "fabrication",
                     "fp-lib-table", "input", "pin-map.json", "sym-lib-table"}));
    EXPECT_EQ(names_in(folder + "/input"),
              (Names{"Beacon.kicad_pcb", "Beacon.kicad_pro", "Beacon.kicad_sch", "fp-lib-table", "sym-lib-table"}));
    EXPECT_EQ(read_file(folder + "/design_beacon.py"), std::string(beacon_script()));
    // Together with the comparison above, this ties three copies together: the script in the job
    // folder, the text built into the program and the file in the source tree.
    EXPECT_EQ(read_file(folder + "/design_beacon.py"),
              read_file(std::string(BRINDLEX_SOURCE_DIR) + "/native/beacon/design_beacon.py"));
    // pin-map.json is left out of this loop because the job rewrites its "source" member; it is
    // compared further down.
    for (const char* name : {"README.md", "Beacon.kicad_sch", "Beacon.kicad_pro", "fp-lib-table", "sym-lib-table"})
        EXPECT_EQ(read_file(folder + "/" + name), stored_beacon(name)) << name;
    for (const char* name :
         {"Beacon.kicad_pcb", "Beacon.kicad_sch", "Beacon.kicad_pro", "fp-lib-table", "sym-lib-table"})
        EXPECT_EQ(read_file(folder + "/input/" + name), stored_beacon(name)) << name;

    // The pin map names the routed board; its members are written in byte order.
    std::string pin_map = read_file(folder + "/pin-map.json");
    auto expected = nlohmann::json::parse(stored_beacon("pin-map.json"));
    EXPECT_EQ(expected["source"], "Beacon.kicad_pcb");
    // The stored map says "Beacon.kicad_pcb"; the job's map puts the report's directory and a
    // slash before that name. This is the one value that may differ.
    expected["source"] = run.result->directory + "/Beacon.kicad_pcb";
    // nlohmann's default json type keeps object keys sorted, so dump(2) gives the byte order that
    // the file must have, with two-space indents and no final line break.
    EXPECT_EQ(pin_map, expected.dump(2));
    EXPECT_LT(pin_map.find("\"pins\""), pin_map.find("\"source\""));
    EXPECT_LT(pin_map.find("\"gpio\""), pin_map.find("\"name\""));
    EXPECT_FALSE(pin_map.ends_with("\n"));

    // The project already sets the router's clearance, so its source copy is the project itself.
    EXPECT_EQ(names_in(folder + "/.routing"), (Names{"Beacon.kicad_pro", "source"}));
    EXPECT_EQ(read_file(folder + "/.routing/source/Beacon.kicad_pro"), stored_beacon("Beacon.kicad_pro"));
    // The walk reaches input and .routing as well, so a copy that kept wider permissions from its
    // source would fail here. Folders are passed over.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            EXPECT_EQ(entry.status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << entry.path();
}

// A zip's member names, one a line.
std::string zip_names(const std::string& zip) {
    // The path travels as an argument, so it needs no escaping inside the Python text. A zip that
    // cannot be opened prints no names, and the caller's searches for required endings then fail.
    return test::run_process({"/usr/bin/python3", "-I", "-c",
                              "import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)", zip})
        .out;
}

// Unlike the test above, this one lets the job run through its 15 steps and then inspects what it
// left in the folder.
TEST(BeaconJob, AWholeBuildOnKicadTenEndsOk) {
    RoutingProject project;
    ASSERT_TRUE(project.install_router("route_beacon.py"));
    auto run = test::run_ee(project.job(Task::Beacon, "Beacon.kicad_pcb"));
    ASSERT_TRUE(run.result.ok()) << run.result.message();
    const JobReport& report = *run.result;
    // Two outcomes are needed: the result says that the job gave a report, and report.ok that the
    // build described in it succeeded.
    ASSERT_TRUE(report.ok) << report.log;
    ASSERT_EQ(run.progress.size(), 15u);
    // Step numbers start at 1, so progress[0] is 1 of 15 and progress[14] is 15 of 15, with none
    // skipped or repeated.
    for (std::size_t i = 0; i < run.progress.size(); ++i) {
        EXPECT_EQ(run.progress[i].index, i + 1);
        EXPECT_EQ(run.progress[i].total, 15u);
    }
    std::string folder = project.folder(report);

    auto drc = nlohmann::json::parse(read_file(folder + "/drc.json"));
    EXPECT_EQ(drc["unconnected_items"], nlohmann::json::array());
    EXPECT_EQ(drc["schematic_parity"], nlohmann::json::array());
    EXPECT_EQ(drc["violations"], nlohmann::json::array());
    auto before = nlohmann::json::parse(read_file(folder + "/before-drc.json"));
    // Open connections before routing give the clean final report its meaning: the tracks laid in
    // between closed them.
    EXPECT_FALSE(before["unconnected_items"].empty());
    auto erc = nlohmann::json::parse(read_file(folder + "/erc.json"));
    EXPECT_EQ(erc["sheets"][0]["violations"], nlohmann::json::array());

    // The routed, refilled board, saved by KiCad 10.
    std::string routed = read_file(folder + "/Beacon.kicad_pcb");
    EXPECT_NE(routed.find("(version 20260206)"), std::string::npos);
    EXPECT_NE(routed.find("(filled_polygon"), std::string::npos);
    EXPECT_NE(routed.find("(segment"), std::string::npos);
    // The input copy must stay as it was before routing, although the routed board has the same
    // file name.
    EXPECT_EQ(read_file(folder + "/input/Beacon.kicad_pcb"), stored_beacon("Beacon.kicad_pcb"));

    std::string names = zip_names(folder + "/gerbers.zip");
    // The line break in each ending anchors it to the end of a member name, so "-F_Cu.gbr" inside
    // a longer name would not count.
    for (const char* ending : {"-F_Cu.gbr\n", "-B_Cu.gbr\n", "-Edge_Cuts.gbr\n", ".drl\n"})
        EXPECT_NE(names.find(ending), std::string::npos) << ending << " in " << names;
    EXPECT_EQ(names.find('/'), std::string::npos) << names;  // flat

    // One five-page layout file.
    ASSERT_TRUE(fs::is_regular_file(folder + "/layout.pdf"));
    std::string pdf = read_file(folder + "/layout.pdf");
    EXPECT_TRUE(pdf.starts_with("%PDF-"));
    // The page count is found as plain text in the PDF's page tree, so no PDF reader is needed.
    EXPECT_NE(pdf.find("/Count 5"), std::string::npos);

    std::vector<std::string> expected_files;
    for (const char* name :
         {"Beacon.kicad_pcb", "Beacon.kicad_pro", "Beacon.kicad_sch", "README.md", "assembly.glb", "assembly.png",
          "assembly.step", "before-drc.json", "bom.csv", "connections.net", "design_beacon.py", "drc.json", "erc.json",
          "gerbers.zip", "layout.pdf", "pin-map.json", "positions.csv", "schematic.pdf"})
        expected_files.push_back(report.directory + "/" + name);
    // The order counts too: names are in byte order, capitals first. The library tables and the
    // input copies lie in the job folder but are not reported.
    EXPECT_EQ(report.files, expected_files);
    // The mounting holes are neither parts to buy nor parts to place.
    std::string positions = read_file(folder + "/positions.csv");
    EXPECT_EQ(positions.find("H1"), std::string::npos);
    // Finding a real part shows that the absence of H1 is not just the result of an empty file.
    EXPECT_NE(positions.find("\"SW1\""), std::string::npos) << positions;
    EXPECT_EQ(read_file(folder + "/bom.csv").find("\"H1\""), std::string::npos);
}

}  // namespace
}  // namespace brindlex::ee
