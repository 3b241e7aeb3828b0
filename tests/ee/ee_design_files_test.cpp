// ee_scan, ee_read, ee_export and ee_model: the scan of a copy of KiCad's demos against the same
// rule computed apart (find and a script), the scan's limits, reads and exports at their limits,
// and standard models from a fixture laid over /usr/local/share in a mount namespace (and from
// the real model folder when kicad-packages3d is installed).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "ee/design_files.h"
#include "ee/models/standard_models.h"
#include "ee/read_file.h"
#include "lib/command.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

namespace brindlex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::TempDir;
using test::write_file;

// Looks the command up in the test registry and runs its body directly, so a test gets the
// command's own result or error message, argument errors included. The name has to be a registered
// one.
CommandResult call(const std::string& name, const json& args) {
    const CommandSpec* spec = test::all_commands().find(name);
    EXPECT_NE(spec, nullptr) << name;
    return spec->body(CommandCall{name, args, "main"});
}

// Gives the scan's answer as parsed JSON. A failed scan is recorded as a test failure and comes
// back as JSON null, so a caller asserts is_object() before it indexes the value.
json scan_value(const std::string& root) {
    auto result = call("ee_scan", {{"root", root}});
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.message());
    if (!result.ok()) return nullptr;
    return json::parse(std::get<JsonText>(*result).text);
}

// The result must be ok and hold Bytes. std::get throws when a command answered with JSON text
// instead, so this also checks the kind of answer.
std::string bytes_of(const CommandResult& result) {
    const auto& data = std::get<Bytes>(*result).data;
    return std::string(data.begin(), data.end());
}

// Extending an empty file with ftruncate leaves a hole that reads as zeros, so a file of the full
// size limit takes hardly any disk space or time. The assertions end only this helper. The calling
// test runs on, already marked as failed.
void make_sparse(const std::string& path, std::uint64_t size) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// Compares the scan with a list that a separate script builds from the same tree, then checks
// single paths by name. The copied demos supply the bulk, and the files added below supply the
// edge cases of the rule.
TEST(DesignScan, ADemosCopyMatchesTheRuleComputedWithFind) {
    TempDir dir;
    std::string root = dir / "demos";
    fs::copy("/usr/share/kicad/demos", root, fs::copy_options::recursive);
    // Job folders, pictures, tables, hidden and heavy folders, backups, links.
    std::string job = root + "/brindlex-exports/build-0123456789";
    // The same job folder holds a file that must be listed, drc.json, and two that must not: the
    // copied board below input and the picture. The folder alone therefore doesn't decide.
    write_file(job + "/input/ecc83-pp.kicad_pcb", "(kicad_pcb)");
    write_file(job + "/drc.json", "{}");
    write_file(job + "/assembly.png", "png");
    write_file(root + "/brindlex-exports/drc-0123456789/input/board.kicad_pcb", "(kicad_pcb)");  // not a copying job
    write_file(root + "/ecc83/assembly.png", "png");
    // These two files share an extension and a content, yet Parts.CSV is listed and notes.csv is
    // not. The name decides for a table, and upper case in the extension doesn't keep a file out.
    write_file(root + "/ecc83/Parts.CSV", "a,b\n");
    write_file(root + "/ecc83/notes.csv", "a,b\n");
    write_file(root + "/ecc83/fab/out.zip", "zip");
    // This file and those under node_modules, the .autoroute folder and the two names with a tilde
    // have no expectation by name below. They are checked only through the comparison with the
    // script's list, so the script has to cover them.
    write_file(root + "/.cache/hidden.kicad_pcb", "x");
    write_file(root + "/node_modules/x/y.kicad_pcb", "x");
    write_file(root + "/ecc83/ecc83-backups/old.kicad_pcb", "x");
    write_file(root + "/ecc83/old.kicad_pcb.autoroute/r.kicad_pcb", "x");
    write_file(root + "/ecc83/~ecc83-pp.kicad_sch", "x");
    write_file(root + "/ecc83/ecc83-pp.kicad_sch~lock", "x");
    // A pair at the edge of the numbered extensions: board.G12 must be listed and board.g256 must
    // not, whatever the case of the letter.
    write_file(root + "/ecc83/board.G12", "G04*");
    write_file(root + "/ecc83/board.g256", "G04*");
    // The target is relative to the link's own folder, so this link does lead to the demo board in
    // ecc83. It is left out because it is a link, not because it dangles.
    fs::create_symlink("ecc83-pp.kicad_pcb", root + "/ecc83/link.kicad_pcb");
    fs::create_directory_symlink(root + "/ecc83", root + "/linked");

    json scan = scan_value(root);
    ASSERT_TRUE(scan.is_object());
    EXPECT_EQ(scan.begin().key(), "files");  // files before truncated
    EXPECT_EQ(scan["truncated"], false);

    // The script prints one row for each file, holding path, size and modification time in that
    // order. The loop below turns the rows into objects shaped like the scan's entries.
    auto found =
        test::run_process({"/usr/bin/python3", std::string(BRINDLEX_TEST_DATA) + "/ee_scan/find_rule.py", root});
    ASSERT_EQ(found.status, 0) << found.err;
    json expected = json::array();
    for (const auto& row : json::parse(found.out))
        expected.push_back({{"path", row[0]}, {"size", row[1]}, {"modified", row[2]}});
    // Without this floor, a missing or nearly empty demo folder would let two short lists agree
    // and the test would prove little.
    ASSERT_GT(expected.size(), 500u);
    // JSON arrays compare element by element, so this checks the order of the files as well as
    // each path, size and time.
    EXPECT_EQ(scan["files"], expected);
    // The member order of every entry.
    EXPECT_EQ(std::get<JsonText>(*call("ee_scan", {{"root", root}})).text.substr(0, 18), "{\"files\":[{\"path\":");

    std::vector<std::string> paths;
    for (const auto& file : scan["files"]) paths.push_back(file["path"]);
    auto has = [&](const std::string& path) { return std::find(paths.begin(), paths.end(), path) != paths.end(); };
    EXPECT_TRUE(has("ecc83/Parts.CSV"));
    EXPECT_TRUE(has("ecc83/fab/out.zip"));
    EXPECT_TRUE(has("ecc83/board.G12"));
    EXPECT_TRUE(has("brindlex-exports/drc-0123456789/input/board.kicad_pcb"));
    // Naming these paths outright catches a mistake that the scan and the script might share,
    // which the comparison of the two lists would let through.
    for (const char* absent :
         {"ecc83/notes.csv", "ecc83/assembly.png", "brindlex-exports/build-0123456789/assembly.png",
          "brindlex-exports/build-0123456789/input/ecc83-pp.kicad_pcb", "ecc83/link.kicad_pcb",
          "linked/ecc83-pp.kicad_pcb", "ecc83/board.g256", "ecc83/ecc83-backups/old.kicad_pcb"})
        EXPECT_FALSE(has(absent)) << absent;
    // Files of the export folder come after all the project's own files, although
    // "brindlex-exports" would sort before "ecc83". Among themselves they are in name order, build
    // before drc.
    EXPECT_EQ(paths.back(), "brindlex-exports/drc-0123456789/input/board.kicad_pcb");
    EXPECT_EQ(paths[paths.size() - 2], "brindlex-exports/build-0123456789/drc.json");
    EXPECT_FALSE(paths.front().starts_with("brindlex-exports/"));
}

// Pins the limit of 3,000 listed files from both sides. The truncated flag must mean that
// something was left unvisited, not merely that the list is full.
TEST(DesignScan, ListingLimitAndItsLastEntry) {
    TempDir dir;
    std::string root = dir / "p";
    // Two folders; the first the file system lists gets 3,000 boards, the other stays empty, so
    // the empty folder is an entry the walk meets after the 3,000th file.
    fs::create_directories(root + "/p");
    fs::create_directories(root + "/q");
    std::vector<std::string> order;
    // The order in which a file system lists a folder is unspecified. The test reads it here
    // instead of assuming that p comes before q, because the boards have to go into the folder
    // that is met first.
    for (const auto& entry : fs::directory_iterator(root)) order.push_back(entry.path().filename());
    ASSERT_EQ(order.size(), 2u);
    for (int i = 0; i < 3000; ++i) write_file(root + "/" + order[0] + "/b" + std::to_string(i) + ".kicad_pcb", "");
    ee::DesignScan more = ee::scan_design_files(root);
    EXPECT_EQ(more.files.size(), 3000u);
    EXPECT_TRUE(more.truncated);
    // With the empty folder gone, the 3,000th board is the last entry of the walk. The list is
    // exactly as long as before, but nothing is left over and truncated turns false.
    fs::remove(root + "/" + order[1]);
    ee::DesignScan exact = ee::scan_design_files(root);
    EXPECT_EQ(exact.files.size(), 3000u);
    EXPECT_FALSE(exact.truncated);
    // A file of any kind after them counts as well.
    write_file(root + "/" + order[0] + "/b3000.kicad_pcb", "");
    ee::DesignScan one_more = ee::scan_design_files(root);
    EXPECT_EQ(one_more.files.size(), 3000u);
    EXPECT_TRUE(one_more.truncated);
}

// Two limits in turn: how many entries the walk looks at, whether it lists them or not, and how
// deep below the project folder it goes.
TEST(DesignScan, ExaminedLimitCountsEveryEntryAndDepthIsSixteen) {
    TempDir dir;
    std::string root = dir / "p";
    // The project folder, one folder and 59,998 other files: 60,000 items.
    fs::create_directories(root + "/f");
    // None of these .txt files is a design file, so the listing limit plays no part. The sum is 1
    // for the project folder, 1 for f and 59,998 files, which makes 60,000.
    for (int i = 0; i < 59998; ++i) {
        int fd = ::open((root + "/f/n" + std::to_string(i) + ".txt").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Exactly 60,000 items are still within the limit. The one file added next makes 60,001 and
    // sets the flag.
    EXPECT_FALSE(ee::scan_design_files(root).truncated);
    write_file(root + "/f/last.txt", "");
    EXPECT_TRUE(ee::scan_design_files(root).truncated);

    TempDir deep;
    std::string path = deep.path();
    // Each level holds one board and the next folder. The board in d1 lies at depth 2 and the one
    // in d15 at depth 16, so the boards in d16 and d17, at depths 17 and 18, drop out and 15
    // remain.
    for (int level = 1; level <= 17; ++level) {
        path += "/d" + std::to_string(level);
        write_file(path + "/at" + std::to_string(level) + ".kicad_pcb", "");
    }
    auto scan = ee::scan_design_files(deep.path());
    ASSERT_EQ(scan.files.size(), 15u);  // files at depths 2 to 16
    EXPECT_TRUE(scan.files.back().path.ends_with("/d15/at15.kicad_pcb")) << scan.files.back().path;
}

// A root has to be an existing folder that is neither the home folder nor the root of the file
// system. A path that doesn't exist gives the system's own error text instead of the general
// refusal.
TEST(DesignScan, RefusesRootsThatAreNoProjectFolder) {
    TempDir dir;
    // Makes the temporary folder the home folder, so the first case tests the refusal of a home
    // folder without touching the real one.
    test::ScopedEnv home("HOME", dir.path());
    write_file(dir / "file", "x");
    for (const auto& [root, text] :
         std::vector<std::pair<std::string, std::string>>{{dir.path(), "Choose a project folder."},
                                                          {"/", "Choose a project folder."},
                                                          {dir / "file", "Choose a project folder."},
                                                          {dir / "none", "No such file or directory (os error 2)"}}) {
        auto result = call("ee_scan", {{"root", root}});
        ASSERT_FALSE(result.ok()) << root;
        EXPECT_EQ(result.message(), text) << root;
    }
}

// Covers a normal read, the size limit from both sides and each refusal with its exact text. Every
// case names a path relative to the project root.
TEST(DesignRead, ReadsDesignFilesUpToSixtyFourMebibytes) {
    TempDir dir;
    std::string root = dir / "p";
    write_file(root + "/hw/board.kicad_pcb", "(kicad_pcb)");
    write_file(root + "/notes.txt", "x");
    make_sparse(root + "/big.kicad_pcb", ee::kReadLimit);
    // One byte more than the file above, which is read whole, so the pair shows that the limit
    // itself is still allowed.
    make_sparse(root + "/bigger.kicad_pcb", ee::kReadLimit + 1);
    fs::create_symlink("hw/board.kicad_pcb", root + "/link.kicad_pcb");

    auto read = call("ee_read", {{"root", root}, {"path", "hw/board.kicad_pcb"}});
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(bytes_of(read), "(kicad_pcb)");
    auto big = call("ee_read", {{"root", root}, {"path", "big.kicad_pcb"}});
    ASSERT_TRUE(big.ok()) << big.message();
    EXPECT_EQ(std::get<Bytes>(*big).data.size(), ee::kReadLimit);

    // The order of the checks shows here. The path through ../p leads back to the readable board
    // and is still refused for its form. The .git path doesn't exist, yet gets the refusal for its
    // form, so that check comes before the look at the disk.
    struct Case {
        const char* path;
        const char* text;
    } cases[] = {
        {"bigger.kicad_pcb", "Preview supports files up to 64 MiB."},
        {"notes.txt", "Unsupported design file."},
        {"link.kicad_pcb", "Symbolic links cannot be used as design files."},
        {"../p/hw/board.kicad_pcb", "Choose a project file."},
        {".git/board.kicad_pcb", "Choose a project file."},
        {"hw/gone.kicad_pcb", "Missing design file: hw/gone.kicad_pcb"},
    };
    for (const auto& c : cases) {
        auto result = call("ee_read", {{"root", root}, {"path", c.path}});
        ASSERT_FALSE(result.ok()) << c.path;
        EXPECT_EQ(result.message(), c.text) << c.path;
    }
    auto missing = call("ee_read", {{"root", root}});
    EXPECT_EQ(missing.message(),
              "invalid args `path` for command `ee_read`: command ee_read missing required key path");
}

// Exports take one of four fixed names and a text up to a limit, and go into a folder with a fresh
// name below brindlex-exports. A refused export must leave no folder behind.
TEST(DesignExport, WritesOneOfFourNamesIntoANewFolder) {
    TempDir dir;
    std::string root = dir / "p";
    fs::create_directories(root);
    std::vector<std::string> made;
    for (const char* name : {"pin-map.json", "pin-map.csv", "board_pins.h", "bom.csv"}) {
        auto result = call("ee_export", {{"root", root}, {"name", name}, {"text", std::string("data of ") + name}});
        ASSERT_TRUE(result.ok()) << result.message();
        std::string path = json::parse(std::get<JsonText>(*result).text);
        EXPECT_TRUE(std::regex_match(path, std::regex("brindlex-exports/data-[0-9a-f]{10}/" + std::string(name))))
            << path;
        EXPECT_EQ(read_file(root + "/" + path), std::string("data of ") + name);
        // Only the owner may read or write the file (0600), and only the owner may enter its
        // folder (0700).
        EXPECT_EQ(fs::status(root + "/" + path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(fs::path(root + "/" + path).parent_path()).permissions(), fs::perms::owner_all);
        made.push_back(path);
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());  // a folder each

    auto limit = call("ee_export", {{"root", root}, {"name", "bom.csv"}, {"text", std::string(ee::kExportLimit, 'x')}});
    EXPECT_TRUE(limit.ok()) << limit.message();
    // Counted after the export at the limit, so the four named exports and that one are included.
    // The same count after the loop shows that no refused export made a folder.
    std::size_t folders = std::distance(fs::directory_iterator(root + "/brindlex-exports"), {});
    // The first case has an allowed name and is one byte too long, so only its size can refuse it.
    // BOM.csv shows that names are matched with their case.
    for (const auto& [name, text] :
         std::vector<std::pair<std::string, std::string>>{{"bom.csv", std::string(ee::kExportLimit + 1, 'x')},
                                                          {"notes.txt", "x"},
                                                          {"../bom.csv", "x"},
                                                          {"BOM.csv", "x"}}) {
        auto refused = call("ee_export", {{"root", root}, {"name", name}, {"text", text}});
        ASSERT_FALSE(refused.ok()) << name;
        EXPECT_EQ(refused.message(), "Invalid export.") << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root + "/brindlex-exports"), {}), static_cast<long>(folders));

    // A linked export root is refused, and nothing is written through it.
    std::string other = dir / "q";
    fs::create_directories(other);
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", other + "/brindlex-exports");
    auto linked = call("ee_export", {{"root", other}, {"name", "bom.csv"}, {"text", "x"}});
    EXPECT_EQ(linked.message(), "Use a regular brindlex-exports folder in the project.");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(StandardModels, NameRule) {
    // An accepted name is one folder ending in .3dshapes, a slash and one file with a listed
    // extension in any case. Both parts need something before their ending and the folder may not
    // start with a dot. Control characters count too: the bytes C2 85 are U+0085 in UTF-8, a
    // control character beyond ASCII.
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"Resistor_SMD.3dshapes/R_0805_2012Metric.step", true},
        {"Lib.3dshapes/part.STEP", true},
        {"Lib.3dshapes/part.Wrl", true},
        {"Lib.3dshapes/part.vrml", true},
        {"Lib.3dshapes/part.stp", true},
        {"Lib.3dshapes/part.stl", false},
        {".3dshapes/part.step", false},
        {".Lib.3dshapes/part.step", false},
        {"Lib.3dshape/part.step", false},
        {"Lib.3dshapes/part", false},
        {"Lib.3dshapes/.step", false},
        {"Lib.3dshapes/", false},
        {"Lib.3dshapes/../part.step", false},
        {"Lib.3dshapes/sub/part.step", false},
        {"Lib.3dshapes\\part.step", false},
        {"C:Lib.3dshapes/part.step", false},
        {"Lib.3dshapes/pa\nrt.step", false},
        {"Lib.3dshapes/pa\xC2\x85rt.step", false},
        {"part.step", false},
        {"/Lib.3dshapes/part.step", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ee::is_standard_model_name(c.name), c.ok) << c.name;
    // The prefix "L.3dshapes/" has 11 characters and ".step" has 5, so 480 - 16 = 464 letters fill
    // the name to exactly 480.
    std::string longest = "L.3dshapes/" + std::string(480 - 16, 'x') + ".step";
    ASSERT_EQ(longest.size(), 480u);
    EXPECT_TRUE(ee::is_standard_model_name(longest));
    // substr(11) cuts off the folder and its slash, and the new front puts them back with one more
    // x. That makes 481 characters, one too many.
    EXPECT_FALSE(ee::is_standard_model_name("L.3dshapes/x" + longest.substr(11)));
}

// A model folder of the test's own over /usr/local/share, the second KiCad install's place.
TEST(StandardModels, FromTheKnownModelFolderOnly) {
    TempDir dir;
    // The share folder is mounted over /usr/local/share below, so this folder appears there as
    // /usr/local/share/kicad/3dmodels.
    std::string models = dir / "share/kicad/3dmodels";
    write_file(models + "/Lib.3dshapes/part.step", "ISO-10303-21;");
    write_file(models + "/Lib.3dshapes/UPPER.STEP", "upper");
    write_file(models + "/Lib.3dshapes/exact.wrl", std::string(ee::kModelSizeLimit, 'w'));
    write_file(models + "/Lib.3dshapes/big.wrl", std::string(ee::kModelSizeLimit + 1, 'w'));
    write_file(dir / "outside.step", "outside");
    // Three kinds of link follow: to an allowed model in the same folder, to a file outside the
    // model folder, and a linked library folder. All are refused alike, wherever they lead.
    fs::create_symlink("part.step", models + "/Lib.3dshapes/link.step");
    fs::create_symlink(dir / "outside.step", models + "/Lib.3dshapes/out.step");
    fs::create_directory_symlink(models + "/Lib.3dshapes", models + "/Linked.3dshapes");
    // A folder whose name passes the name rule, so only the check that the entry is a regular file
    // can turn it away.
    fs::create_directories(models + "/Lib.3dshapes/dir.step");

    // The lookups run where the mount is in place and return all their answers as one string. The
    // comparison happens outside, once it is known that the run itself worked.
    auto run = test::in_private_mounts({{"/usr/local/share", dir / "share"}}, [] {
        struct Case {
            const char* directory;
            const char* name;
        } cases[] = {
            {"/usr/local/share/kicad/3dmodels", "Lib.3dshapes/part.step"},
            {"/usr/local/share/kicad/3dmodels/", "Lib.3dshapes/UPPER.STEP"},
            {"/usr/local/share//kicad/3dmodels", "Lib.3dshapes/exact.wrl"},
            {"/usr/local/share/kicad/3dmodels", "Lib.3dshapes/big.wrl"},
            {"/usr/local/share/kicad/3dmodels", "Lib.3dshapes/upper.step"},
            {"/usr/local/share/kicad/3dmodels", "Lib.3dshapes/link.step"},
            {"/usr/local/share/kicad/3dmodels", "Lib.3dshapes/out.step"},
            {"/usr/local/share/kicad/3dmodels", "Linked.3dshapes/part.step"},
            {"/usr/local/share/kicad/3dmodels", "Lib.3dshapes/dir.step"},
            {"/usr/local/share/kicad/3dmodels", "Lib.3dshapes/gone.step"},
            {"/usr/local/share/kicad", "3dmodels/Lib.3dshapes/part.step"},
            {"/usr/local/share/kicad/3dmodels/Lib.3dshapes", "part.step"},
            {"/usr/local/share/kicad/./3dmodels", "Lib.3dshapes/part.step"},
        };
        std::string answers;
        for (const auto& c : cases) {
            auto model = ee::ee_model(c.directory, c.name);
            answers += std::string(c.name) + ": " +
                       (model ? "bytes " + std::to_string(model->size()) : model.message()) + "\n";
        }
        return answers;
    });
    ASSERT_TRUE(run.ran) << run.failure;
    // The sizes follow from the fixture: "ISO-10303-21;" has 13 characters, "upper" has 5, and 8
    // MiB are 8 * 1024 * 1024 = 8,388,608 bytes. The name upper.step passes the name rule but
    // finds nothing, because the file on disk is UPPER.STEP.
    EXPECT_EQ(run.output,
              "Lib.3dshapes/part.step: bytes 13\n"
              "Lib.3dshapes/UPPER.STEP: bytes 5\n"
              "Lib.3dshapes/exact.wrl: bytes 8388608\n"
              "Lib.3dshapes/big.wrl: Standard model is larger than 8 MiB.\n"
              "Lib.3dshapes/upper.step: No matching standard KiCad model.\n"
              "Lib.3dshapes/link.step: No matching standard KiCad model.\n"
              "Lib.3dshapes/out.step: No matching standard KiCad model.\n"
              "Linked.3dshapes/part.step: No matching standard KiCad model.\n"
              "Lib.3dshapes/dir.step: No matching standard KiCad model.\n"
              "Lib.3dshapes/gone.step: No matching standard KiCad model.\n"
              "3dmodels/Lib.3dshapes/part.step: Unknown KiCad model directory.\n"
              "part.step: Unknown KiCad model directory.\n"
              "Lib.3dshapes/part.step: bytes 13\n");
}

// Debian's kicad-packages3d (4.7 GB) is not installed by the install script; where it is, a
// real model comes back whole.
TEST(StandardModels, TheDistributionsModelLibraryWhenInstalled) {
    std::string model = "/usr/share/kicad/3dmodels/Resistor_SMD.3dshapes/R_0805_2012Metric.step";
    if (!fs::exists(model)) GTEST_SKIP() << "kicad-packages3d is not installed (" << model << " is missing)";
    auto result = call("ee_model", {{"directory", "/usr/share/kicad/3dmodels"},
                                    {"name", "Resistor_SMD.3dshapes/R_0805_2012Metric.step"}});
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(bytes_of(result), read_file(model));
    // The name rule accepts the extension in upper case, so the refusal comes from the lookup,
    // which needs the exact name on disk.
    auto upper = call("ee_model", {{"directory", "/usr/share/kicad/3dmodels"},
                                   {"name", "Resistor_SMD.3dshapes/R_0805_2012Metric.STEP"}});
    EXPECT_EQ(upper.message(), "No matching standard KiCad model.");
}

}  // namespace
}  // namespace brindlex
