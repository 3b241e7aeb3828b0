// The tool installer's command-line mode as a user meets it: the real executable inside a
// loopback network where github.com and files.pythonhosted.org are our HTTPS server behind a test
// CA (tests/support/loopback_hosts.sh), a python3.15 laid into /usr/local/bin and KiCad hidden
// by mounts of that namespace only. Skipped where namespaces are not available.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/archives.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using brindlex::test::run_process;
using brindlex::test::TempDir;
using ::testing::HasSubstr;

namespace {

// Compile-time macros give absolute paths here, so the tests do not depend on the folder they are
// started from. This folder holds both Python helpers, make_fixtures.py and in_network.py.
const std::string kData = std::string(BRINDLEX_TEST_DATA) + "/ee_install";
const std::string kLoopback = std::string(BRINDLEX_SOURCE_DIR) + "/tests/support/loopback_hosts.sh";
// The bytes C2 B7 are the UTF-8 form of U+00B7, the middle dot. With a space on either side it
// stands between a tool's name and its message in the progress lines, which the tests compare byte
// for byte.
const std::string kDot = " \xC2\xB7 ";

// One run of the executable as in_network.py reports it. The status starts at -1, which matches
// neither 0 nor 1, so a run without a readable report also fails the test's own status check.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Lists what lies below a folder as sorted relative names, since directory order is unspecified. A
// folder that does not exist sets `ec` and yields an empty list, so an IsEmpty check on the result
// accepts both an absent and an empty folder. Links to folders are listed but not entered.
std::vector<std::string> entries_below(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        found.push_back(it->path().lexically_relative(folder).string());
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

class EeSetupCli : public ::testing::Test {
  protected:
    // Status 125 from the loopback script is taken to mean that the namespace could not be made,
    // and skips the test; another non-zero status fails it. The certificates and the served files
    // are made anew for each test. An ASSERT that fails inside a helper returns from that helper
    // alone, but GoogleTest then leaves out the test body because SetUp recorded a fatal failure.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting inside the namespace needs root";
        auto probe = run_process({"/bin/sh", kLoopback, "github.com", "--", "/bin/true"});
        if (probe.status == 125) GTEST_SKIP() << probe.err;
        ASSERT_EQ(probe.status, 0) << probe.err;
        make_certificates();
        fixtures({});
    }

    // Runs in the temporary folder, which is why the callers pass bare file names such as ca.crt
    // while setup() names the same files through `dir`.
    void openssl(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/openssl"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto result = run_process(argv, dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // The order matters: the self-signed CA comes first, then the server's key and request, then
    // the extension file, and last the signing step that reads all of them. Two days of validity
    // are enough because nothing outlives the test.
    void make_certificates() {
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Brindlex Test CA", "-addext",
                 "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
        openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "server.key",
                 "-out", "server.csr", "-subj", "/CN=github.com"});
        // One certificate answers for both host names, so both must stand in subjectAltName; TLS
        // clients check that list rather than the CN. The extensions come from a file at signing
        // time, because `openssl x509 -req` does not take them over from the request by default.
        brindlex::test::write_file(
            dir / "server.ext",
            "subjectAltName=DNS:github.com,DNS:files.pythonhosted.org\nbasicConstraints=CA:FALSE\n"
            "extendedKeyUsage=serverAuth\n");
        openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                 "server.crt", "-days", "2", "-extfile", "server.ext"});
    }

    // Rebuilds the served tree and its releases.json from nothing, with `options` appended to the
    // generator's arguments. Bytes or list entries changed earlier through serve() are lost by a
    // call.
    void fixtures(const std::vector<std::string>& options) {
        fs::remove_all(served);
        std::vector<std::string> argv{
            "/usr/bin/python3", kData + "/make_fixtures.py",     served, "--code-host", "https://github.com",
            "--package-host",   "https://files.pythonhosted.org"};
        argv.insert(argv.end(), options.begin(), options.end());
        auto made = run_process(argv);
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // Builds three nested commands split by two "--" marks: the loopback script with its CA and
    // host names, in_network.py with its options, and the executable under test. `flags` go before
    // the second mark, so they steer in_network.py and are not seen by the installer, which gets
    // just the operand.
    Outcome setup(const std::string& operand, const std::vector<std::string>& flags) {
        std::vector<std::string> argv{"/bin/sh",
                                      kLoopback,
                                      "--ca",
                                      dir / "ca.crt",
                                      "github.com",
                                      "files.pythonhosted.org",
                                      "--",
                                      "/usr/bin/python3",
                                      kData + "/in_network.py",
                                      "--served",
                                      served,
                                      "--cert",
                                      dir / "server.crt",
                                      "--key",
                                      dir / "server.key"};
        argv.insert(argv.end(), flags.begin(), flags.end());
        // `env -i` drops the caller's environment, so an XDG folder or a proxy set on the machine
        // cannot leak in. With HOME alone, data and cache land where data() and cache() look for
        // them. /usr/local/bin is on PATH because that is where --python315 puts the interpreter.
        argv.insert(argv.end(), {"--", "/usr/bin/env", "-i", "HOME=" + home, "PATH=/usr/local/bin:/usr/bin:/bin",
                                 "BRINDLEX_TEST_EE_RELEASES=" + served + "/releases.json", BRINDLEX_BINARY,
                                 "--brindlex-ee-setup", operand});
        auto result = run_process(argv);
        Outcome outcome;
        // The helper's stdout must be a single JSON document. If parsing fails or a key is
        // missing, the failure is recorded with the raw output, and the fields not yet read keep
        // their defaults.
        try {
            auto line = nlohmann::json::parse(result.out);
            outcome.status = line["status"];
            outcome.out = line["stdout"];
            outcome.err = line["stderr"];
        } catch (const std::exception& e) {
            ADD_FAILURE() << "no outcome: " << result.out << result.err;
        }
        return outcome;
    }

    // A download as make_fixtures.py made it (by its key in the release list), and serving other
    // bytes in its place (with their size and digest in the release list).
    std::string served_file(const std::string& key) const {
        auto list = nlohmann::json::parse(brindlex::test::read_file(served + "/releases.json"));
        std::string url = list[key]["url"];
        return served + "/files" + url.substr(std::string("https://github.com").size());
    }
    // The file is written first because openssl hashes it from disk. Digest and size in the list
    // must follow the new bytes; otherwise the installer would stop at verification and a test of
    // the unpacking step would never reach it.
    void serve(const std::string& key, const std::string& bytes) {
        brindlex::test::write_file(served_file(key), bytes);
        auto digest = run_process({"/usr/bin/openssl", "dgst", "-sha256", "-r", served_file(key)});
        auto list = nlohmann::json::parse(brindlex::test::read_file(served + "/releases.json"));
        // With -r the digest comes first on the line, before the file name: 32 bytes written as 64
        // hex digits.
        list[key]["sha256"] = digest.out.substr(0, 64);
        list[key]["bytes"] = bytes.size();
        brindlex::test::write_file(served + "/releases.json", list.dump());
    }
    std::string router_file() const { return served_file("routingTools"); }
    void serve_router(const std::string& bytes) { serve("routingTools", bytes); }

    std::string data() const { return home + "/.local/share/dev.brindlex.app"; }
    std::string cache() const { return home + "/.cache/dev.brindlex.app/electrical"; }

    // `dir` must stay declared before `served` and `home`, whose initialisers use it. Neither of
    // those two exists at construction: fixtures() makes `served`, and the tests create `home`
    // themselves.
    TempDir dir;
    std::string served = dir / "served";
    std::string home = dir / "home";
};

// Without --python315 the router cannot be installed either, so one of three tools succeeds. The
// expected text shows that a tool that fails does not stop the next one, that the run as a whole
// still ends with status 1, and that stdout then stays empty although Freerouting was installed.
TEST_F(EeSetupCli, MissingWithKicadHiddenPrintsTheKicadLineAndInstallsWhatItCan) {
    fs::create_directories(home);
    auto outcome = setup("missing", {"--hide-kicad"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Freerouting" + kDot + "Checking download\n" + "Freerouting" + kDot +
                               "Verifying download\n" + "Freerouting" + kDot + "Preparing the native CLI\n" +
                               "Freerouting" + kDot + "Checking Freerouting\n" + "Freerouting" + kDot + "Installed\n" +
                               "KiCad" + kDot + "Install KiCad with the system's package manager, then check again.\n" +
                               "KiCad Routing Tools" + kDot +
                               "KiCad Routing Tools needs Python 3.15. Install python3.15 and try again.\n");
    EXPECT_TRUE(fs::is_regular_file(data() + "/electrical/Freerouting-2.6.0/freerouting-cli"));
    EXPECT_FALSE(fs::exists(data() + "/electrical/KiCadRoutingTools-0.24.18"));
}

TEST_F(EeSetupCli, KicadIsNeverInstalled) {
    fs::create_directories(home);
    auto hidden = setup("kicad", {"--hide-kicad"});
    EXPECT_EQ(hidden.status, 1);
    EXPECT_EQ(hidden.out, "");
    EXPECT_EQ(hidden.err, "KiCad" + kDot + "Install KiCad with the system's package manager, then check again.\n");
    // Stronger than checking the electrical folder: the refusal must come before a data or cache
    // folder is created anywhere under HOME.
    EXPECT_THAT(entries_below(home), ::testing::IsEmpty());
    // With the system's KiCad in place there is nothing to do.
    auto present = setup("kicad", {});
    EXPECT_EQ(present.status, 0) << present.err;
    EXPECT_EQ(present.out, "{\"installed\":[]}\n");
    EXPECT_EQ(present.err, "");
}

TEST_F(EeSetupCli, TheRouterWithPython315) {
    fs::create_directories(home);
    auto outcome = setup("router", {"--python315"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "{\"installed\":[\"router\"]}\n");
    const std::string r = "KiCad Routing Tools" + kDot;
    // Four pairs of checking and verifying are expected: one for the router's archive before
    // "Preparing the router", and three more downloads after it, before the Python environment is
    // set up. A change in the number of downloads changes this text.
    EXPECT_EQ(outcome.err, r + "Checking download\n" + r + "Verifying download\n" + r + "Preparing the router\n" + r +
                               "Checking download\n" + r + "Verifying download\n" + r + "Checking download\n" + r +
                               "Verifying download\n" + r + "Checking download\n" + r + "Verifying download\n" + r +
                               "Setting up an isolated Python environment\n" + r +
                               "Checking the native routing engine\n" + r + "Installed\n");
    const std::string root = data() + "/electrical/KiCadRoutingTools-0.24.18";
    EXPECT_TRUE(fs::is_regular_file(root + "/plugins/py_router/autoroute.py"));
    // The environment's interpreter goes through the place it was found at.
    EXPECT_EQ(fs::read_symlink(root + "/env/bin/python3.15"), "/usr/local/bin/python3.15");
    EXPECT_THAT(entries_below(cache()), ::testing::IsEmpty());
    // A second run finds it.
    auto again = setup("router", {"--python315"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "{\"installed\":[]}\n");
}

// The router's archive with links that read as inside the tree but lead out once followed
// through its other links, or entries written through or over a link: refused at unpacking,
// nothing installed and no staging folder left; links that stay inside install.
TEST_F(EeSetupCli, RouterArchivesWhoseLinksLeadOutAreRefused) {
    fs::create_directories(home);
    // The original entries are read before the loop because serve_router() overwrites that same
    // file. Each case starts from this copy, so hostile entries of one case do not pile up in the
    // next.
    const auto router = brindlex::test::zip_entries(brindlex::test::read_file(router_file()));
    ASSERT_FALSE(router.empty());
    const std::string outside = dir / "outside";
    const std::string r = "KiCad Routing Tools" + kDot;
    for (const auto& c : brindlex::test::hostile_archives("", outside)) {
        // The router is served as a zip, so cases marked as possible in a tar alone are left out
        // here; the Freerouting test below runs them.
        if (c.tar_only) continue;
        SCOPED_TRACE(c.name);
        auto entries = router;
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        serve_router(brindlex::test::make_archive(brindlex::test::ArchiveKind::Zip, entries));
        fs::remove_all(home + "/.cache");  // the previous case's verified download
        fs::remove_all(data());
        auto outcome = setup("router", {"--python315"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        // The refusal has to follow "Preparing the router" directly, which places it before the
        // further downloads and the Python setup. The message names the entry that was refused.
        EXPECT_THAT(outcome.err, ::testing::EndsWith(r + "Preparing the router\n" + r +
                                                     "The archive holds an unsafe path: " + c.refused + "\n"));
        EXPECT_THAT(entries_below(data() + "/electrical"), ::testing::IsEmpty());
        // symlink_status does not follow a link, so even a dangling link left at `outside` would
        // count as existing and fail the check.
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
    }
    auto entries = router;
    auto links = brindlex::test::benign_links("");
    entries.insert(entries.end(), links.begin(), links.end());
    serve_router(brindlex::test::make_archive(brindlex::test::ArchiveKind::Zip, entries));
    fs::remove_all(home + "/.cache");
    auto outcome = setup("router", {"--python315"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "{\"installed\":[\"router\"]}\n");
    const std::string root = data() + "/electrical/KiCadRoutingTools-0.24.18";
    // The link's text must survive unpacking unchanged, and reading through it must still reach
    // the file's content. Together the two checks rule out a link that was rewritten or replaced
    // by a copy.
    EXPECT_EQ(fs::read_symlink(root + "/round"), "current/home/current/data.txt");
    EXPECT_EQ(brindlex::test::read_file(root + "/round"), "data");
    EXPECT_EQ(fs::read_symlink(root + "/again"), "current/..");
}

// Freerouting's gzip-compressed tar is unpacked by the system's tar, its program only. The same
// hostile links and entries below the program's name make it a folder: refused, nothing left.
// Links written beside the program through a link of its name, which the program then replaces,
// install, and none of them leads out of the installed tree.
TEST_F(EeSetupCli, FreeroutingArchivesWhoseLinksLeadOutInstallNoLinkOut) {
    using brindlex::test::Entry;
    using brindlex::test::repeat;
    fs::create_directories(home);
    const std::string outside = dir / "outside";
    const std::string electrical = data() + "/electrical";
    // Serves the entries as Freerouting's archive, clears cache and data so the run must download
    // and unpack again, and checks after hostile and accepted archives alike that nothing appeared
    // at `outside`.
    auto run = [&](const std::vector<Entry>& entries) {
        serve("freeroutingLinuxX64", brindlex::test::make_archive(brindlex::test::ArchiveKind::TarGz, entries));
        fs::remove_all(home + "/.cache");  // the previous case's verified download
        fs::remove_all(data());
        auto outcome = setup("freerouting", {});
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
        return outcome;
    };
    for (const auto& c : brindlex::test::hostile_archives("freerouting-cli/", outside)) {
        SCOPED_TRACE(c.name);
        auto outcome = run(c.entries);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_THAT(entries_below(electrical), ::testing::IsEmpty());
    }
    // The first link makes freerouting-cli/ mean the unpacking folder itself, so l1 and up land
    // beside the program. Read as text, thirteen l1/ and thirteen ../ cancel out and the target
    // seems to stay inside. Followed, l1 goes nowhere, so the thirteen ../ climb towards the root
    // and on to `outside`. The last entry replaces the first link with the program.
    auto outcome =
        run({{Entry::Symlink, "freerouting-cli", "."},
             {Entry::Symlink, "freerouting-cli/l1", "."},
             {Entry::Symlink, "freerouting-cli/up", repeat("l1/", 13) + repeat("../", 13) + outside.substr(1) + "/x"},
             {Entry::File, "freerouting-cli", "#!/bin/sh\nexit 0\n", 0755}});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "{\"installed\":[\"freerouting\"]}\n");
    // The root is made canonical because the link targets below are too; a link in the temporary
    // folder's own path would otherwise make every comparison fail.
    const fs::path root = fs::canonical(electrical + "/Freerouting-2.6.0");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "freerouting-cli")));
    for (const auto& name : entries_below(root)) {
        if (!fs::is_symlink(root / name)) continue;
        // Where the link leads, its last link followed even when what it names does not exist.
        fs::path to = root / name;
        // weakly_canonical leaves a dangling last link as it is, so each pass reads one more link
        // by hand. An absolute target replaces the parent path when joined. The count of 40 ends a
        // chain that does not settle.
        for (int followed = 0; fs::is_symlink(to) && followed < 40; ++followed)
            to = fs::weakly_canonical(to.parent_path() / fs::read_symlink(to));
        // Compares path components rather than characters, so /a/bc does not count as inside /a/b.
        // The four-iterator form also copes with a target shorter than the root.
        bool inside = std::mismatch(root.begin(), root.end(), to.begin(), to.end()).first == root.end();
        EXPECT_TRUE(inside) << name << " -> " << to;
    }
}

TEST_F(EeSetupCli, AnInterruptDuringADownloadLeavesNothing) {
    fs::create_directories(home);
    // Freerouting's archive padded to 3 MB and sent at 300 kB/s: the interrupt comes mid-way.
    std::string archive;
    // The archive is found by its file name below the served tree and then extended in place, so
    // digest and size are updated by hand here instead of through serve().
    for (const auto& entry : fs::recursive_directory_iterator(served + "/files"))
        if (entry.path().filename() == "freerouting-cli-2.6.0-linux-x64.tar.gz") archive = entry.path();
    ASSERT_FALSE(archive.empty());
    {
        std::ofstream pad(archive, std::ios::app | std::ios::binary);
        pad << std::string(3'000'000, '\0');
    }
    auto digest = run_process({"/usr/bin/openssl", "dgst", "-sha256", "-r", archive});
    auto list = nlohmann::json::parse(brindlex::test::read_file(served + "/releases.json"));
    list["freeroutingLinuxX64"]["sha256"] = digest.out.substr(0, 64);
    list["freeroutingLinuxX64"]["bytes"] = fs::file_size(archive);
    brindlex::test::write_file(served + "/releases.json", list.dump());
    // At 300,000 bytes a second the 3,000,000 bytes of padding alone take ten seconds, which
    // leaves ample room for the interrupt to arrive before the transfer ends.
    brindlex::test::write_file(archive + ".rate", "300000");

    auto outcome = setup("freerouting", {"--interrupt-in", cache()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    // No "Verifying download" line may appear: its absence shows that the interrupt struck during
    // the transfer and not after it.
    EXPECT_EQ(outcome.err, "Freerouting" + kDot + "Checking download\nSetup stopped.\n");
    // The cache folder stays (made for the run), with no partial download or staging folder in it.
    EXPECT_THAT(entries_below(cache()), ::testing::IsEmpty());
    EXPECT_FALSE(fs::exists(data() + "/electrical/Freerouting-2.6.0"));
}
