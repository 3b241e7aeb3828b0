// Installing the electrical tools end to end: a loopback HTTPS server with a certificate made
// for the test, downloads made at test time (a stand-in KiCad Routing Tools archive, real wheels,
// a Freerouting archive), and the real curl, tar, venv and pip, with Debian's Python 3.11 standing
// in for Python 3.15 through a link. After every failure nothing is half-installed and no
// staging folder is left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ee/install/download.h"
#include "ee/install/install_command.h"
#include "ee/install/recipes.h"
#include "ee/install/setup.h"
#include "ee/job.h"
#include "lib/command.h"
#include "support/python_server.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using brindlex::ee::InstallProgress;
using brindlex::ee::InstallSettings;
using brindlex::ee::Paths;
using brindlex::ee::Tool;
using brindlex::test::PythonServer;
using brindlex::test::read_file;
using brindlex::test::run_process;
using brindlex::test::TempDir;
using brindlex::test::write_file;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const std::string kData = std::string(BRINDLEX_TEST_DATA) + "/ee_install";
// This name is part of the checksum messages expected below and of the changed addresses in the
// release list cases, so it has to agree with what make_fixtures.py writes.
const std::string kRouterZip = "KiCadRoutingTools-0.24.18.zip";
// A download is cached under the last part of its address, so this is also the file name that the
// cache tests look for.
const std::string kFreeroutingArchive = "freerouting-cli-2.6.0-linux-x64.tar.gz";

// A failing command marks the test as failed and ends this helper only. The caller goes on with
// its next line, so the output in the message is what tells the cause.
void must_run(const std::vector<std::string>& argv) {
    auto result = run_process(argv);
    ASSERT_EQ(result.status, 0) << argv[0] << ": " << result.out << result.err;
}

// lstat doesn't follow links, so a dangling link counts as existing, where fs::exists would say
// no. The checks that nothing was installed need this.
bool exists_or_link(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Reads the mode of the entry itself, without following a link. The structure starts zeroed, so a
// missing path gives 0. The mask keeps the set-id and sticky bits, so a match with 0700 also shows
// that none of them is set.
int mode_of(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Every entry named .brindlex-* anywhere below the folder.
std::vector<std::string> staging_left(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    // With the error code, a folder that doesn't exist ends the loop at once and gives an empty
    // list instead of an exception. By default the iterator doesn't enter linked folders.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().rfind(".brindlex-", 0) == 0) found.push_back(it->path().string());
    return found;
}

// The names are sorted because a file system may list them in any order. A missing folder gives an
// empty list, so an empty answer doesn't prove that the folder exists. Hidden names are included.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Gives each test its own folder, certificate, HTTPS server, downloads and release list, and
// points the installer's settings at them. A test changes served files, settings or the progress
// hook, calls install(), then looks at the result, the recorded progress, the request log and the
// disk.
class EeInstall : public ::testing::Test {
  protected:
    // The order matters. The server needs the certificate and the served folder, its port becomes
    // part of the host, and the host goes into every address that make_downloads() writes.
    void SetUp() override {
        ASSERT_TRUE(fs::exists("/usr/bin/curl")) << "curl is missing: run scripts/install.sh";
        ASSERT_TRUE(fs::exists("/usr/bin/python3.11")) << "python3 is missing: run scripts/install.sh";
        ASSERT_EQ(run_process({"/usr/bin/python3", "-c", "import pip, venv"}).status, 0)
            << "python3-pip or python3-venv is missing: run scripts/install.sh";
        must_run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", dir / "tls.key", "-out", dir / "tls.crt", "-days", "2", "-subj", "/CN=127.0.0.1",
                  "-addext", "subjectAltName=IP:127.0.0.1"});
        fs::create_directories(served);
        server = std::make_unique<PythonServer>(
            std::vector<std::string>{kData + "/https_server.py", served, dir / "tls.crt", dir / "tls.key"});
        ASSERT_GT(server->port(), 0) << "the test HTTPS server did not start";
        host = "https://127.0.0.1:" + std::to_string(server->port());
        make_downloads({});

        fs::create_directories(dir / "py");
        // The installer looks for a program called python3.15. The link supplies that name, while
        // the interpreter behind it stays 3.11, so the wheels have to suit 3.11.
        fs::create_symlink("/usr/bin/python3.11", dir / "py/python3.15");
        // Only the two tools with an install folder get a root. KiCad gets none, since the
        // installer never installs it.
        settings.managed_root = [this](Tool tool) -> std::optional<std::string> {
            if (tool == Tool::Router) return router_root();
            if (tool == Tool::Freerouting) return freerouting_root();
            return std::nullopt;
        };
        settings.cache_folder = cache;
        settings.url_prefixes = {host + "/"};
        settings.ca_file = dir / "tls.crt";
        settings.python_places = {dir / "py/python3.15"};
        // Found: KiCad always (unless a test hides it), the managed installs once they exist.
        settings.resolve = [this](const Paths& paths) {
            Paths found = paths;
            // A path given by the caller wins. The rest is looked up on disk at each call, so a
            // tool installed by one run is found by the next one in the same test.
            if (found.kicad.empty() && kicad_found) found.kicad = "/usr/bin/kicad-cli";
            if (found.router.empty() && fs::exists(router_entry())) found.router = router_entry();
            if (found.freerouting.empty() && fs::exists(freerouting_entry())) found.freerouting = freerouting_entry();
            return found;
        };
    }

    // (Re)makes the downloads and the release list with make_fixtures.py's options.
    void make_downloads(const std::vector<std::string>& options) {
        fs::remove_all(served + "/files");  // with the behaviours an earlier case put beside them
        // Both hosts are the test's own server, so the archives and the wheels all come from it
        // and none of these tests needs the network.
        std::vector<std::string> argv{
            "/usr/bin/python3", kData + "/make_fixtures.py", served, "--code-host", host, "--package-host", host};
        argv.insert(argv.end(), options.begin(), options.end());
        must_run(argv);
        // The list is kept twice: parsed in manifest for tests that edit it, and as text in the
        // settings, which is what the installer reads. After a change to manifest the text has to
        // be dumped again.
        manifest = json::parse(read_file(served + "/releases.json"));
        settings.releases = manifest.dump();
    }

    // Serves other bytes for a release, with its size and digest in the list.
    void replace_release(const std::string& key, const std::string& content) {
        write_file(served_path(key), content);
        // With -r, openssl prints the digest first and the file name after it, so the first 64
        // characters are the SHA-256 in hex. Size and digest are both renewed, so the new bytes
        // count as the right download.
        auto digest = run_process({"/usr/bin/openssl", "dgst", "-sha256", "-r", served_path(key)});
        manifest[key]["sha256"] = digest.out.substr(0, 64);
        manifest[key]["bytes"] = content.size();
        settings.releases = manifest.dump();
    }

    // Turns a release's address into the file behind it: the host is cut off and the rest is put
    // below served/files. The key has to be in the manifest, as a const lookup can't add it.
    std::string served_path(const std::string& key) const {
        std::string url = manifest[key]["url"];
        return served + "/files" + url.substr(host.size());
    }
    std::string file_name(const std::string& key) const {
        std::string url = manifest[key]["url"];
        return url.substr(url.rfind('/') + 1);
    }
    std::string router_root() const { return electrical + "/KiCadRoutingTools-0.24.18"; }
    std::string router_entry() const { return router_root() + "/plugins/py_router/autoroute.py"; }
    std::string freerouting_root() const { return electrical + "/Freerouting-2.6.0"; }
    std::string freerouting_entry() const { return freerouting_root() + "/freerouting-cli"; }

    // Each log line loses everything up to its first space, which leaves the requested path. Tests
    // that count the requests of a single case remove the log before it.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::istringstream log(read_file(served + "/requests.log"));
        for (std::string line; std::getline(log, line);) lines.push_back(line.substr(line.find(' ') + 1));
        return lines;
    }
    // The log holds paths without the host, so the host is cut from the address before the two are
    // compared.
    bool requested(const std::string& key) const {
        std::string url = manifest[key]["url"];
        auto all = requests();
        return std::find(all.begin(), all.end(), url.substr(host.size())) != all.end();
    }

    // Runs the real installer with the fixture's settings and records every progress report. With
    // no argument, all tools are considered and no paths are given.
    brindlex::Result<std::vector<Tool>> install(std::optional<Tool> only = std::nullopt, Paths paths = {}) {
        return brindlex::ee::install_ee_tools_with(settings, paths, only, false, cancel,
                                                   [this](const InstallProgress& progress) {
                                                       // The lock is held while the hook runs, so a hook
                                                       // must not take it again. The hook runs inside the
                                                       // installer's report, so what it changes on disk or
                                                       // in cancel is in place before the installer goes
                                                       // on.
                                                       std::lock_guard<std::mutex> hold(lock);
                                                       records.push_back(progress);
                                                       if (on_progress) on_progress(progress);
                                                   });
    }

    // "Tool word · stage" of every record that is not a download tick.
    std::vector<std::string> stages() const {
        // Only download ticks carry a total. Leaving them out makes the list independent of how
        // often curl's progress is sampled.
        std::vector<std::string> out;
        for (const auto& r : records)
            if (r.total == 0) out.push_back(std::string(brindlex::ee::tool_word(r.tool)) + " " + r.stage);
        return out;
    }
    std::size_t download_ticks() const {
        return std::count_if(records.begin(), records.end(), [](const auto& r) { return r.stage == "Downloading"; });
    }

    // Looks at the entries themselves, so even a dangling link at a root would fail, and searches
    // the whole test folder, cache included, for staging folders.
    void expect_nothing_installed() {
        EXPECT_FALSE(exists_or_link(router_root()));
        EXPECT_FALSE(exists_or_link(freerouting_root()));
        EXPECT_THAT(staging_left(dir.path()), ::testing::IsEmpty());
    }

    // Declared first because the paths below are built from it while the members are initialised
    // in order. It is also destroyed after the server, so the server stops before its files are
    // removed.
    TempDir dir;
    std::string served = dir / "served";
    std::string electrical = dir / "data/dev.brindlex.app/electrical";
    std::string cache = dir / "cache/dev.brindlex.app/electrical";
    std::unique_ptr<PythonServer> server;
    std::string host;
    json manifest;
    InstallSettings settings;
    // Read by the resolve function at each call, so a test can hide KiCad after SetUp simply by
    // clearing it.
    bool kicad_found = true;
    // Passed to the installer by reference and set from the progress hook while a run is under
    // way. It is atomic so that it can be set from one thread and read in another.
    std::atomic<bool> cancel{false};
    std::mutex lock;
    std::vector<InstallProgress> records;
    std::function<void(const InstallProgress&)> on_progress;
};

// Changes the release list step by step and checks what is still on offer. A tool counts only when
// every download it needs is listed with an allowed address.
TEST_F(EeInstall, OnlyToolsWithEveryDownloadCheckedCanBeInstalled) {
    using brindlex::ee::installable_tools_with;
    EXPECT_THAT(installable_tools_with(settings), ElementsAre(Tool::Router, Tool::Freerouting));
    // One wheel missing keeps the router out; a release from another host, Freerouting.
    json partial = manifest;
    // The router needs its archive and all three wheels, so one missing wheel is enough. The
    // second change makes Freerouting fail for another reason, its host, and so nothing is left to
    // offer.
    partial.erase("scipyLinuxX64");
    partial["freeroutingLinuxX64"]["url"] = "https://example.org/freerouting-cli-2.6.0-linux-x64.tar.gz";
    settings.releases = partial.dump();
    EXPECT_THAT(installable_tools_with(settings), ::testing::IsEmpty());
    // The committed list is empty, and a list that cannot be read offers nothing either.
    settings.releases = "{}";
    EXPECT_THAT(installable_tools_with(settings), ::testing::IsEmpty());
    settings.releases = "{\"freeroutingLinuxX64\": {\"url\": 5}}";
    EXPECT_THAT(installable_tools_with(settings), ::testing::IsEmpty());
}

TEST_F(EeInstall, NothingMissingAnswersEmptyAndMakesNothing) {
    // The two given paths don't exist on disk. A path the user chose still counts as found here,
    // so nothing is missing and the run must end before it makes its data or cache folder.
    auto installed = install(std::nullopt, Paths{"", "/somewhere/else/autoroute.py", "/opt/fr.jar"});
    ASSERT_TRUE(installed) << installed.message();
    EXPECT_THAT(*installed, ::testing::IsEmpty());
    EXPECT_FALSE(exists_or_link(dir / "data"));
    EXPECT_FALSE(exists_or_link(dir / "cache"));
    EXPECT_THAT(records, ::testing::IsEmpty());
}

TEST_F(EeInstall, InstallsTheRouterAndFreeroutingIntoTheirRoots) {
    auto installed = install();
    ASSERT_TRUE(installed) << installed.message();
    EXPECT_THAT(*installed, ElementsAre(Tool::Router, Tool::Freerouting));

    // The router has four pairs of checking and verifying: its archive first, then the three
    // wheels after the archive has been prepared. Freerouting has one pair. Download ticks are
    // filtered out, and the final stage comes only after the tool's own check.
    EXPECT_THAT(
        stages(),
        ElementsAre("router Checking download", "router Verifying download", "router Preparing the router",
                    "router Checking download", "router Verifying download", "router Checking download",
                    "router Verifying download", "router Checking download", "router Verifying download",
                    "router Setting up an isolated Python environment", "router Checking the native routing engine",
                    "router Installed", "freerouting Checking download", "freerouting Verifying download",
                    "freerouting Preparing the native CLI", "freerouting Checking Freerouting",
                    "freerouting Installed"));
    // The router: the archive's tree with its modes, the engine under its working name, and a
    // private environment that holds the three wheels.
    EXPECT_EQ(mode_of(router_root()), 0700);
    EXPECT_EQ(mode_of(router_entry()), 0644);
    EXPECT_EQ(mode_of(router_root() + "/plugins/rust_router/grid_router.so"), 0755);
    // The archive carries the engine under a platform name, and the installer provides it as
    // grid_router.so as well. Equal bytes show that the right file was taken.
    EXPECT_EQ(read_file(router_root() + "/plugins/rust_router/grid_router.so"),
              read_file(router_root() + "/plugins/rust_router/grid_router-linux-x86_64.so"));
    // With -I Python ignores its environment variables and the user's own packages, so the three
    // imports have to come from the private environment. The printed prefix shows that this
    // environment works from its final place and not from the staging folder.
    auto imported = run_process({router_root() + "/env/bin/python3.15", "-I", "-c",
                                 "import numpy, scipy, shapely, sys; print(numpy.__version__, sys.prefix)"});
    EXPECT_EQ(imported.out, "2.5.5 " + router_root() + "/env\n") << imported.err;
    // Freerouting: the program alone, ours, never the archive's owner.
    EXPECT_EQ(names_in(freerouting_root()), std::vector<std::string>{"freerouting-cli"});
    struct stat info {};
    ASSERT_EQ(::lstat(freerouting_entry().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(info.st_uid, ::getuid());

    // Downloads of installed tools leave the cache; the cache itself is private.
    EXPECT_EQ(mode_of(cache), 0700);
    EXPECT_THAT(names_in(cache), ::testing::IsEmpty());
    EXPECT_THAT(staging_left(dir.path()), ::testing::IsEmpty());
    // One archive and three wheels for the router and one archive for Freerouting make five
    // requests, so nothing was fetched twice. The log is kept, and the same number after the
    // second run shows that it fetched nothing.
    EXPECT_EQ(requests().size(), 5u);

    // Installed tools are found now: a second run installs nothing and fetches nothing.
    records.clear();
    auto again = install();
    ASSERT_TRUE(again) << again.message();
    EXPECT_THAT(*again, ::testing::IsEmpty());
    EXPECT_EQ(requests().size(), 5u);
}

// KiCad is hidden, which would fail a run over all tools. Asking for one tool must leave the
// others out completely, both from the installs and from the errors.
TEST_F(EeInstall, OnlyTheAskedToolIsConsidered) {
    kicad_found = false;
    auto installed = install(Tool::Freerouting);
    ASSERT_TRUE(installed) << installed.message();
    EXPECT_THAT(*installed, ElementsAre(Tool::Freerouting));
    EXPECT_FALSE(exists_or_link(router_root()));
}

// Asks for the one tool that can't be installed. The answer is advice in the usual form of tool
// name, middle dot (C2 B7 in UTF-8) and message, given before any folder is made or anything is
// requested.
TEST_F(EeInstall, KicadIsNeverInstalledAndNothingIsMade) {
    kicad_found = false;
    auto installed = install(Tool::Kicad);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.message(), "KiCad \xC2\xB7 Install KiCad with the system's package manager, then check again.");
    EXPECT_FALSE(exists_or_link(dir / "data"));
    EXPECT_FALSE(exists_or_link(dir / "cache"));
    EXPECT_THAT(requests(), ::testing::IsEmpty());
}

// One run with three outcomes: KiCad is missing, the router installs and Freerouting's archive is
// refused. The call as a whole fails, but a failure of one tool doesn't stop the next, and the
// router stays installed.
TEST_F(EeInstall, FailedToolsGiveOneLineEachInInstallOrderAndTheRestInstalls) {
    kicad_found = false;
    make_downloads({"--freerouting", "link"});
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.message(),
              "KiCad \xC2\xB7 Install KiCad with the system's package manager, then check again.\n"
              "Freerouting \xC2\xB7 Missing the Freerouting CLI.");
    EXPECT_TRUE(fs::exists(router_entry()));
    EXPECT_FALSE(exists_or_link(freerouting_root()));
    EXPECT_THAT(staging_left(dir.path()), ::testing::IsEmpty());
    // The failed tool's verified download stays for the next try.
    EXPECT_THAT(names_in(cache), ElementsAre(kFreeroutingArchive));
}

// A cached file is used only when it is a regular file with the right size and digest. A wrong
// copy is fetched again and a link is refused.
TEST_F(EeInstall, CacheHandling) {
    const std::string cached = cache + "/" + kFreeroutingArchive;
    const std::string good = read_file(served_path("freeroutingLinuxX64"));
    std::string changed = good;
    // Flipping one bit in the middle keeps the size the same, so only the digest can show that
    // this copy is bad.
    changed[changed.size() / 2] ^= 0x01;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // Whether a request is expected. It is checked against the server's log and against the
        // download ticks, so a fetch can't go unseen on either side.
        bool downloads;
        std::string failure;
    } cases[] = {
        {"a complete, correct copy", [&] { write_file(cached, good); }, false, ""},
        {"a copy with one changed byte", [&] { write_file(cached, changed); }, true, ""},
        {"a short copy", [&] { write_file(cached, good.substr(0, good.size() - 1)); }, true, ""},
        {"a link to a correct copy",
         [&] {
             // The link leads to the right bytes, so the refusal is about the link alone. The link
             // has to be left in place afterwards, as it isn't the installer's to remove.
             write_file(dir / "elsewhere/" + kFreeroutingArchive, good);
             fs::create_symlink(dir / "elsewhere/" + kFreeroutingArchive, cached);
         },
         false, "Freerouting \xC2\xB7 The download cache contains a linked file."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without an installed tool, cache, request log or progress records. A
        // tool left from the case before would be found, and then nothing would be installed.
        fs::remove_all(dir / "data");
        fs::remove_all(dir / "cache");
        fs::remove(served + "/requests.log");
        records.clear();
        fs::create_directories(cache);
        c.arrange();
        auto installed = install(Tool::Freerouting);
        EXPECT_EQ(requested("freeroutingLinuxX64"), c.downloads);
        EXPECT_EQ(download_ticks() > 0, c.downloads);
        if (c.failure.empty()) {
            ASSERT_TRUE(installed) << installed.message();
            EXPECT_TRUE(fs::exists(freerouting_entry()));
            EXPECT_FALSE(exists_or_link(cached));
        } else {
            ASSERT_FALSE(installed);
            EXPECT_EQ(installed.message(), c.failure);
            EXPECT_TRUE(fs::is_symlink(cached));
            expect_nothing_installed();
        }
        EXPECT_THAT(staging_left(dir.path()), ::testing::IsEmpty());
    }
}

// What the server does wrong, and the line the tool fails with; nothing reaches the cache.
TEST_F(EeInstall, DownloadFailures) {
    // Each arrange function gets the path of the router archive on the server and changes it, or
    // puts a file beside it whose ending tells the server how to behave. The release list stays as
    // it was, so it still states the right size and digest.
    struct Case {
        const char* name;
        std::function<void(const std::string& served_file)> arrange;
        std::string failure;
    } cases[] = {
        {"other bytes of the same size",
         [&](const std::string& file) {
             // Changes the first byte only. The size still matches the list, so the file passes
             // curl's limit and fails at the digest.
             std::string bytes = read_file(file);
             bytes[0] ^= 0x20;
             write_file(file, bytes);
         },
         "Checksum mismatch for " + kRouterZip + ". Installation stopped."},
        {"a longer file without a Content-Length, sent until the client goes",
         [&](const std::string& file) { write_file(file + ".endless", ""); },
         "Checksum mismatch for " + kRouterZip + ". Installation stopped."},
        {"a longer file with its Content-Length",
         [&](const std::string& file) { write_file(file, read_file(file) + "more"); },
         "curl: (63) Maximum file size exceeded"},
        {"a redirect to http",
         [&](const std::string& file) {
             write_file(file + ".redirect", host.substr(0, 4) + host.substr(5) + "/x.zip");
         },
         "curl: (1) Protocol \"http\" not supported or disabled in libcurl"},
        {"not found", [&](const std::string& file) { write_file(file + ".status", "404"); },
         "curl: (22) The requested URL returned error: 404"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes all files anew, which undoes the changes of the case before and removes its marker
        // files. It has to come before arrange, or it would wipe out the new case.
        make_downloads({});
        fs::remove_all(dir / "cache");
        c.arrange(served_path("routingTools"));
        auto installed = install(Tool::Router);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.message(), "KiCad Routing Tools \xC2\xB7 " + c.failure);
        EXPECT_THAT(names_in(cache), ::testing::IsEmpty());
        expect_nothing_installed();
    }
}

// The counterpart of the endless download: a missing length alone is no reason to refuse a file,
// as long as its size and digest turn out right.
TEST_F(EeInstall, ADownloadWithoutContentLengthOfTheRightSizeIsAccepted) {
    write_file(served_path("freeroutingLinuxX64") + ".nolength", "");
    auto installed = install(Tool::Freerouting);
    ASSERT_TRUE(installed) << installed.message();
    EXPECT_TRUE(fs::exists(freerouting_entry()));
}

TEST_F(EeInstall, AStopDuringADownloadEndsCurlAndTheRun) {
    // Two megabytes at 400 kB/s: the stop comes long before the end.
    replace_release("routingTools", std::string(2'000'000, 'z'));
    write_file(served_path("routingTools") + ".rate", "400000");
    // Waits for a tick with some bytes before it sets the flag, so curl is running and a partial
    // file exists when the stop arrives.
    on_progress = [this](const InstallProgress& progress) {
        if (progress.stage == "Downloading" && progress.bytes > 0) cancel.store(true);
    };
    auto started = std::chrono::steady_clock::now();
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.message(), "Setup stopped.");
    // The whole file would take 2,000,000 / 400,000 = 5 seconds, so a run that waited for it could
    // not finish in under 4.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_THAT(names_in(cache), ::testing::IsEmpty());
    expect_nothing_installed();
    // Freerouting was never begun.
    EXPECT_FALSE(requested("freeroutingLinuxX64"));
    // Downloading records carry the partial size and the release's size.
    for (const auto& r : records)
        if (r.stage == "Downloading") EXPECT_EQ(r.total, 2'000'000u);
}

// The flag is already set when the first call begins, so that call must fail without giving a
// digest. With the flag cleared, the same 64 MiB file is hashed to the end and compared with what
// openssl computes.
TEST_F(EeInstall, AStopWhileHashingEndsAtTheNextBlock) {
    const std::string big = dir / "big";
    {
        std::ofstream out(big, std::ios::binary);
        std::string block(1 << 20, 'q');
        for (int i = 0; i < 64; ++i) out << block;
    }
    std::atomic<bool> stop{true};
    auto digest = brindlex::ee::sha256_of_file(big, stop);
    ASSERT_FALSE(digest);
    EXPECT_EQ(digest.message(), "Setup stopped.");
    stop = false;
    auto whole = brindlex::ee::sha256_of_file(big, stop);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, run_process({"/usr/bin/openssl", "dgst", "-sha256", "-r", big}).out.substr(0, 64));
}

// A bad release list fails before anything is fetched: the list itself as a whole run, one
// release as its tool's line.
TEST_F(EeInstall, BadReleaseLists) {
    // Works on a copy of the manifest, so each case differs from the good list in its own edit
    // only and the cases can't affect one another.
    auto edited = [&](std::function<void(json&)> edit) {
        json copy = manifest;
        edit(copy);
        return copy.dump();
    };
    auto with_url = [&](std::string url) { return edited([url](json& m) { m["routingTools"]["url"] = url; }); };
    // A parsed object can't hold a key twice, so the second url is put into the dumped text.
    // Dumped keys are sorted, so it lands before the bytes key of the first release, and that
    // release's own url then comes as the duplicate.
    std::string doubled = manifest.dump();
    doubled.replace(doubled.find("\"bytes\""), 0, "\"url\":\"" + host + "/x.zip\",");
    const std::string invalid = "KiCad Routing Tools \xC2\xB7 Invalid built-in tool release.";
    struct Case {
        const char* name;
        std::string releases;
        // An empty text stands for a list that isn't JSON at all. There the wording comes from the
        // parser, so only its "parse error" is looked for. Lines without a tool name are errors of
        // the list as a whole.
        std::string failure;
    } cases[] = {
        {"a missing key", edited([](json& m) { m["routingTools"].erase("sha256"); }), "missing field `sha256`"},
        {"a doubled key", doubled, "duplicate field `url`"},
        {"not JSON", "{", ""},
        {"bytes of the wrong type", edited([](json& m) { m["routingTools"]["bytes"] = "1405"; }),
         "invalid type: string \"1405\", expected u64"},
        {"no release for the tool", edited([](json& m) { m.erase("routingTools"); }),
         "KiCad Routing Tools \xC2\xB7 Missing tool release."},
        {"bytes 0", edited([](json& m) { m["routingTools"]["bytes"] = 0; }), invalid},
        {"a short digest", edited([](json& m) { m["routingTools"]["sha256"] = std::string(63, 'a'); }), invalid},
        {"an upper-case digest", edited([](json& m) {
             // The digest is the right one and differs only in case, so this shows that the list
             // has to state digests in lower case.
             std::string digest = m["routingTools"]["sha256"];
             std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
             m["routingTools"]["sha256"] = digest;
         }),
         invalid},
        {"http://", with_url("http" + host.substr(5) + "/" + kRouterZip), invalid},
        {"another host", with_url("https://127.0.0.2:" + std::to_string(server->port()) + "/" + kRouterZip), invalid},
        {"a host that only begins like ours", with_url(host + ".evil.example/" + kRouterZip), invalid},
        {"a file name with a space", with_url(host + "/Kicad Routing.zip"), invalid},
        {"a dot file", with_url(host + "/.routing.zip"), invalid},
        {"no file name", with_url(host + "/releases/"), invalid},
        {"a query", with_url(host + "/" + kRouterZip + "?x=1"), invalid},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the log makes the check below speak of this case alone. An empty log then
        // proves that the release was refused before any request.
        fs::remove(served + "/requests.log");
        settings.releases = c.releases;
        auto installed = install(Tool::Router);
        ASSERT_FALSE(installed);
        if (c.failure.empty())
            EXPECT_THAT(installed.message(), HasSubstr("parse error"));
        else
            EXPECT_EQ(installed.message(), c.failure);
        EXPECT_THAT(requests(), ::testing::IsEmpty());
        expect_nothing_installed();
    }
}

// Anything at a tool's root stops its install, even an empty folder or a link to nothing. The
// check comes before the download, so no request is made either.
TEST_F(EeInstall, ExistingRootsAreNeverTouched) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"an empty folder", [&] { fs::create_directories(freerouting_root()); }},
        {"a dangling link",
         [&] {
             fs::create_directories(electrical);
             // The target doesn't exist, so a check that follows links would take the root for
             // free.
             fs::create_symlink(dir / "nowhere", freerouting_root());
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "data");
        fs::remove(served + "/requests.log");
        c.arrange();
        // The lookup does not find a tool there, so it is chosen.
        settings.resolve = [](const Paths&) { return Paths{"/usr/bin/kicad-cli", "", ""}; };
        auto installed = install(Tool::Freerouting);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.message(),
                  "Freerouting \xC2\xB7 " + freerouting_root() +
                      " already exists. Choose the tool in Electrical settings. No files were replaced.");
        EXPECT_THAT(requests(), ::testing::IsEmpty());
        EXPECT_TRUE(exists_or_link(freerouting_root()));
        // The root is still the only entry, so the refused run left no staging folder or other
        // file beside it.
        EXPECT_THAT(names_in(electrical), ElementsAre("Freerouting-2.6.0"));
    }
}

// The root appears only after the check at the start has passed. This leaves it to the final move
// to notice the folder and to refuse, instead of replacing it or merging with it.
TEST_F(EeInstall, ARootMadeJustBeforeTheMoveStaysUntouched) {
    on_progress = [this](const InstallProgress& progress) {
        // This is the last stage before the installed one, so the download is done and the new
        // tool waits in its staging folder when the user's file appears.
        if (progress.stage == "Checking Freerouting") write_file(freerouting_root() + "/mine.txt", "the user's");
    };
    auto installed = install(Tool::Freerouting);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.message(), "Freerouting \xC2\xB7 Couldn\xE2\x80\x99t install at " + freerouting_root() +
                                       ". File exists (os error 17)");
    EXPECT_EQ(names_in(freerouting_root()), std::vector<std::string>{"mine.txt"});
    EXPECT_EQ(read_file(freerouting_root() + "/mine.txt"), "the user's");
    EXPECT_THAT(staging_left(dir.path()), ::testing::IsEmpty());
}

// A link in place of the installer's own folders is refused, even when it leads to an ordinary,
// writable folder. That folder has to stay empty, which shows that nothing was written through the
// link.
TEST_F(EeInstall, FoldersThatAreLinksAreRefused) {
    fs::create_directories(dir / "real");
    struct Case {
        const char* name;
        std::string link;
        std::string refused;
    } cases[] = {
        {"the electrical folder", electrical, electrical},
        {"the cache folder", cache, cache},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "data");
        fs::remove_all(dir / "cache");
        // Only the parent is made, so that the last part of the path can be the link.
        fs::create_directories(fs::path(c.link).parent_path());
        fs::create_symlink(dir / "real", c.link);
        auto installed = install(Tool::Freerouting);
        ASSERT_FALSE(installed);
        EXPECT_THAT(installed.message(), HasSubstr("Choose a regular directory at " + c.refused + "."));
        EXPECT_THAT(names_in(dir / "real"), ::testing::IsEmpty());
        expect_nothing_installed();
    }
}

TEST_F(EeInstall, WithoutAHomeFolder) {
    // An empty cache folder is how the settings say that no home folder is known. The message has
    // no tool name in front, because the run as a whole ends here.
    settings.cache_folder.clear();
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.message(), "Home folder unavailable.");
}

// Freerouting archives whose program is not a plain member called freerouting-cli.
TEST_F(EeInstall, FreeroutingArchiveMembers) {
    // The variant is passed to make_fixtures.py, which builds the archive accordingly. Only a
    // regular member with the exact name may be installed. The failing variant has such a member,
    // but its program doesn't pass the check after unpacking.
    struct Case {
        const char* variant;
        std::string failure;  // empty: installs
    } cases[] = {
        {"link", "Missing the Freerouting CLI."},
        // tar looks for the exact member name: "./freerouting-cli" and the others are not it
        {"dot", "tar: freerouting-cli: Not found in archive"},
        {"dotdot", "tar: freerouting-cli: Not found in archive"},
        {"absolute", "tar: freerouting-cli: Not found in archive"},
        {"extra-dotdot", ""},
        {"fails", "Freerouting \xC2\xB7 Usage: freerouting-cli [options]"},  // its output, stderr being empty
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.variant);
        fs::remove_all(dir / "data");
        fs::remove_all(dir / "cache");
        make_downloads({"--freerouting", c.variant});
        auto installed = install(Tool::Freerouting);
        if (c.failure.empty()) {
            ASSERT_TRUE(installed) << installed.message();
            // The archive of this variant has a further member, and the root must hold the program
            // alone. Other members are neither installed here nor written to the places checked
            // after the branches.
            EXPECT_EQ(names_in(freerouting_root()), std::vector<std::string>{"freerouting-cli"});
        } else {
            ASSERT_FALSE(installed);
            EXPECT_THAT(installed.message(), HasSubstr(c.failure));
            expect_nothing_installed();
        }
        // Only the electrical folder may be in the app's data folder, whether the case installed
        // or failed. Together with the two checks below, this catches a member that was written
        // one or two levels above its place.
        EXPECT_THAT(names_in(dir / "data/dev.brindlex.app"), ElementsAre("electrical"));
        EXPECT_FALSE(exists_or_link(dir / "data/escaped-cli"));
        EXPECT_FALSE(exists_or_link(dir / "data/dev.brindlex.app/escaped-cli"));
    }
}

// What the router recipe refuses, and where.
TEST_F(EeInstall, RouterFailures) {
    // The cases follow the recipe's steps, from finding Python through unpacking and the wheels to
    // the router's own checks. Each has to leave nothing behind.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::function<void()> arrange;
        std::string failure;
        // False only for the missing Python, which has to be noticed before anything is fetched.
        // The other failures need the downloaded files.
        bool downloads;
    } cases[] = {
        {"no Python 3.15",
         {},
         [&] {
             settings.python_places = {dir / "py/none3.15", "/usr/bin/python3.15-not-here"};
         },
         "KiCad Routing Tools needs Python 3.15. Install python3.15 and try again.",
         false},
        {"wheels for another Python",
         {"--wheel-tag", "cp315-cp315-manylinux_2_17_x86_64"},
         [] {},
         "is not a supported wheel on this platform.",
         true},
        {"help without --no-bus-step",
         {"--router-help", "lacking"},
         [] {},
         "The installed router does not support locked placement.",
         true},
        {"failing start-up checks",
         {"--checks", "fail"},
         [] {},
         "startup check failed: grid router did not load",
         true},
        {"a member outside the tree",
         {"--router-help", "unsafe"},
         [] {},
         "The archive holds an unsafe path: ../outside.txt",
         true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "data");
        fs::remove_all(dir / "cache");
        fs::remove(served + "/requests.log");
        // Restores the link that the first case takes away. It has to come before arrange, which
        // may replace it again.
        settings.python_places = {dir / "py/python3.15"};
        make_downloads(c.options);
        c.arrange();
        auto installed = install(Tool::Router);
        ASSERT_FALSE(installed);
        EXPECT_THAT(installed.message(), HasSubstr(c.failure));
        // rfind with position 0 can match only at the very start, so this checks that the message
        // begins with the tool's name. The reason is looked for separately, since a program's
        // output may surround it.
        EXPECT_EQ(installed.message().rfind("KiCad Routing Tools \xC2\xB7 ", 0), 0u) << installed.message();
        EXPECT_EQ(!requests().empty(), c.downloads);
        expect_nothing_installed();
        EXPECT_FALSE(exists_or_link(dir / "data/dev.brindlex.app/outside.txt"));
    }
}

// Options listed first, then more help than the runner's 8 KiB tail: all of it is read.
TEST_F(EeInstall, TheRouterHelpIsReadWhole) {
    make_downloads({"--router-help", "early"});
    auto installed = install(Tool::Router);
    ASSERT_TRUE(installed) << installed.message();
    // Confirms that the fixture really tests this. The help is more than 16,384 bytes long and the
    // option stands within the first 200, so the last 8 KiB of the output can't contain it.
    auto help = run_process({router_root() + "/env/bin/python3.15", "-I", router_entry(), "--help"});
    EXPECT_GT(help.out.size(), 16384u);
    EXPECT_LT(help.out.find("--no-bus-step"), 200u);
}

// The record lists stage, bytes, total and tool, while the payload begins with tool. The
// comparison is with the raw text, because parsing it would lose the order of the keys.
TEST(EeInstallProgress, InstallEventPayloadKeepsItsKeyOrder) {
    EXPECT_EQ(brindlex::ee::install_event_json({"Downloading", 12, 1405, Tool::Router}),
              R"({"tool":"router","stage":"Downloading","bytes":12,"total":1405})");
}

TEST(EeInstallProgress, CurlIsAskedForHttpsOnlyAndTheExactSize) {
    // The size 1405 has to come back as curl's --max-filesize, so curl itself can stop a file that
    // is announced as larger.
    brindlex::ee::Release release{"https://github.com/a/b.zip", std::string(64, 'a'), 1405};
    // The list has to match in full and in order. curl honours -q only as its first argument,
    // where it keeps the user's curlrc from changing the options. No CA file is given here, so no
    // option for one may appear.
    EXPECT_THAT(
        brindlex::ee::curl_arguments(release, "/c/.brindlex-x/b.zip", std::nullopt),
        ElementsAre("-q", "--fail", "--silent", "--show-error", "--location", "--proto", "=https", "--proto-redir",
                    "=https", "--connect-timeout", "20", "--max-time", "2700", "--retry", "2", "--max-filesize", "1405",
                    "--output", "/c/.brindlex-x/b.zip", "https://github.com/a/b.zip"));
}

// Calls the command itself, with its argument checks and its entry in the job registry. The data
// and cache folders and the release list are redirected through environment variables, so the
// user's own folders stay out of the test.
class EeInstallCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        brindlex::test::use_registered_registries();
        // An empty list, so no tool can be installed in these tests even if one were found
        // missing.
        write_file(releases_file, "{}");
    }
    brindlex::CommandResult call(const json& args) {
        return brindlex::ee::ee_install_command(brindlex::CommandCall{"ee_install", args, "main"});
    }
    TempDir dir;
    std::string releases_file = dir / "releases.json";
    // The variables are members declared after dir, so they are set before a test begins and go
    // out of scope before the folder they point to is removed.
    brindlex::test::ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
    brindlex::test::ScopedEnv cache{"XDG_CACHE_HOME", dir / "cache"};
    brindlex::test::ScopedEnv list{"BRINDLEX_TEST_EE_RELEASES", releases_file};
};

// Tool names are matched with their case, and both config and allowBrew must be present, while
// only may be null. A refused call must leave no entry behind, or the next setup would be taken
// for a second one.
TEST_F(EeInstallCommand, ArgumentsAreCheckedBeforeAnythingIsRegistered) {
    struct Case {
        json args;
        std::string failure;
    } cases[] = {
        {{{"config", json::object()}, {"only", "Kicad"}, {"allowBrew", false}},
         "invalid args `only` for command `ee_install`: unknown variant `Kicad`, expected one of `kicad`, `router`, "
         "`freerouting`"},
        {{{"config", json::object()}, {"only", nullptr}},
         "invalid args `allowBrew` for command `ee_install`: command ee_install missing required key allowBrew"},
        {{{"only", nullptr}, {"allowBrew", false}},
         "invalid args `config` for command `ee_install`: command ee_install missing required key config"},
    };
    for (const auto& c : cases) {
        auto result = call(c.args);
        ASSERT_FALSE(result) << c.args.dump();
        EXPECT_EQ(result.message(), c.failure);
    }
    // The map is shared by all jobs of the process, so even a look at it is taken under the
    // registry's lock.
    std::lock_guard<std::mutex> hold(brindlex::jobs_registry().lock);
    EXPECT_FALSE(brindlex::jobs_registry().map.count("ee-setup"));
}

TEST_F(EeInstallCommand, ASecondSetupIsRefusedWhileOneRuns) {
    auto& jobs = brindlex::jobs_registry();
    // Stands in for a setup that is under way. Keeping the pointer lets the test check later that
    // the entry is still this very flag and not a new one under the same key.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    {
        // The inner block releases the lock before the command is called, so the command can use
        // the registry itself.
        std::lock_guard<std::mutex> hold(jobs.lock);
        jobs.map.emplace("ee-setup", flag);
    }
    auto result = call({{"config", json::object()}, {"only", nullptr}, {"allowBrew", false}});
    {
        std::lock_guard<std::mutex> hold(jobs.lock);
        EXPECT_EQ(jobs.map.at("ee-setup"), flag);  // the running one is left alone
        // The entry is removed before the first assertion that can end the test, so a failure here
        // doesn't leave a setup running for the tests that follow.
        jobs.map.erase("ee-setup");
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Electrical setup is already running.");
}

TEST_F(EeInstallCommand, AnswersTheInstalledWordsAndLeavesTheRegistry) {
    // Every tool named: nothing to install.
    auto result =
        call({{"config", {{"kicad", "/bin/true"}, {"router", "/x/autoroute.py"}, {"freerouting", "/x/fr.jar"}}},
              {"allowBrew", false}});
    // The call leaves out only, which works like null. All three tools have a path, so the command
    // succeeds with an empty list although the release list offers nothing.
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(std::get<brindlex::JsonText>(*result).text, "[]");
    // A finished setup has to take its entry out again, also when there was nothing to do.
    // Otherwise each later setup would be refused as already running.
    std::lock_guard<std::mutex> hold(brindlex::jobs_registry().lock);
    EXPECT_FALSE(brindlex::jobs_registry().map.count("ee-setup"));
}
