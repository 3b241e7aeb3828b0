// Application updates end to end: a loopback HTTPS server with a certificate made for the test,
// archives signed with a key pair made for the test by the real minisign, and an installed
// application folder that must be exactly as before after every failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/archives.h"
#include "support/python_server.h"
#include "support/test_support.h"
#include "updates/app_update.h"
#include "updates/folder_swap.h"
#include "updates/minisign.h"
#include "updates/semver.h"

namespace fs = std::filesystem;
using brindlex::UpdateSettings;
using brindlex::test::ArchiveKind;
using brindlex::test::Entry;
using brindlex::test::PythonServer;
using brindlex::test::read_file;
using brindlex::test::run_process;
using brindlex::test::TempDir;
using brindlex::test::write_file;
using ::testing::HasSubstr;

namespace {

// Runs app_update against an HTTPS server, signing keys and an installed folder that are built
// anew for each fixture test, then checks the text it returns and the folder tree it leaves.
// publish() writes an archive under the server root, signs it and writes the manifest that names
// it; update() calls the updater with the settings from SetUp and folds the result into one
// string. SetUp also takes a snapshot of the apps folder, which the failure tests compare with
// after an attempt. The plain tests at the end call the folder swap, the version functions and the
// signature functions directly, without a server.
const std::string kData = std::string(BRINDLEX_TEST_DATA) + "/updates";

// The buffer has one byte more than the encoded text because EVP_EncodeBlock also writes a closing
// NUL. For 5 bytes the size is 4 * ((5 + 2) / 3) + 1 = 9; the call returns 8, the length without
// the NUL, and the resize cuts the string to that.
std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// ASSERT_EQ needs a function that returns void, and on failure it leaves just this function. The
// caller goes on with its next line, although the test is already marked as failed.
void must_run(const std::vector<std::string>& argv) {
    auto result = run_process(argv);
    ASSERT_EQ(result.status, 0) << argv[0] << ": " << result.out << result.err;
}

std::string tar_gz(const std::vector<Entry>& entries) {
    return brindlex::test::make_archive(ArchiveKind::TarGz, entries);
}

// What a folder holds, with every name, kind, mode and content: equal listings, equal trees.
std::string tree(const std::string& folder) {
    // One row per entry below the folder; the folder itself gets no row. Times and owners are not
    // recorded, so two trees that differ just in those compare as equal.
    std::vector<std::string> rows;
    std::error_code ec;
    // The error_code forms end the loop instead of throwing. A folder that does not exist
    // therefore gives an empty listing.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // lstat describes a link itself, where stat would describe its target. Without it the
        // S_ISLNK branch below could not be reached, and a link would be listed like the file it
        // points to.
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        // st_mode holds the kind and the permission bits together and is printed in decimal: a
        // regular file with mode 0755 is octal 100755, which gives 33261.
        std::string row = it->path().lexically_relative(folder).string() + " " + std::to_string(info.st_mode);
        if (S_ISLNK(info.st_mode)) row += " -> " + fs::read_symlink(it->path()).string();
        if (S_ISREG(info.st_mode)) row += " = " + read_file(it->path().string());
        rows.push_back(row);
    }
    // Directory iteration has no defined order, so the rows are sorted before two listings can be
    // compared as text.
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const auto& r : rows) out += r + "\n";
    return out;
}

}  // namespace

// GoogleTest makes a new fixture object for each TEST_F, so every such test starts with its own
// temporary folder, key pairs, certificate, server and installed application. A test may therefore
// change settings or files without putting them back for the next one.
class AppUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists("/usr/bin/minisign")) << "minisign is missing: run scripts/install.sh";
        ASSERT_TRUE(fs::exists("/usr/bin/openssl")) << "openssl is missing: run scripts/install.sh";
        ASSERT_TRUE(fs::exists("/usr/bin/python3")) << "python3 is missing: run scripts/install.sh";
        // The server hands out files from root. This folder is what {{arch}} in the endpoint
        // becomes on this platform, so latest.json has to be written here to be found.
        fs::create_directories(root + "/x86_64");
        fs::create_directories(root + "/downloads");
        // -W makes a secret key without a password, so that neither this call nor the later
        // signing waits for input.
        must_run({"/usr/bin/minisign", "-G", "-W", "-p", dir / "key.pub", "-s", dir / "key.sec"});
        // A second pair whose public half is not put into the settings; a release signed with it
        // must be refused.
        must_run({"/usr/bin/minisign", "-G", "-W", "-p", dir / "other.pub", "-s", dir / "other.sec"});
        must_run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", dir / "tls.key", "-out", dir / "tls.crt", "-days", "2", "-subj", "/CN=127.0.0.1",
                  "-addext", "subjectAltName=IP:127.0.0.1"});
        server = std::make_unique<PythonServer>(
            std::vector<std::string>{kData + "/https_server.py", root, dir / "tls.crt", dir / "tls.key"});
        // url() builds its addresses from this port, so it can be used only after the server has
        // started. The assertion stops SetUp before the settings are filled with an unusable
        // address.
        ASSERT_GT(server->port(), 0) << "the test HTTPS server did not start";

        // The old application has the same names as new_app() but other contents, so reading a
        // file tells which of the two is installed.
        write_file(installed + "/brindlex", "old executable", 0755);
        write_file(installed + "/resources/notes.txt", "old notes");
        fs::create_symlink("resources/notes.txt", installed + "/notes-link");
        // The snapshot covers the parent folder, not just the application, so a work folder or
        // backup left beside Brindlex also shows up as a difference. It has to be taken after the
        // old application is complete.
        before = tree(apps);

        settings.endpoint = url("/{{arch}}/latest.json");
        // The setting holds the Base64 of the whole key file, with its comment line, and not just
        // the key line inside it. sign() wraps signature files the same way.
        settings.public_key = base64(read_file(dir / "key.pub"));
        // Versions in the tests are chosen around this one: 0.1.13 is an update, 0.1.12 and lower
        // are not.
        settings.running_version = "0.1.12";
        settings.installed_folder = installed;
        settings.executable_name = "brindlex";
        // The certificate is self-signed, so the client accepts the server only when this file is
        // given as its CA.
        settings.ca_file = dir / "tls.crt";
        settings.timeout_seconds = 20;
    }

    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(server->port()) + path;
    }

    // Signs the file with the test key (or another), the way a release is signed.
    std::string sign(const std::string& file, const std::string& trusted_comment, bool legacy = false,
                     const std::string& key = "key") {
        // The signature path depends just on the file name, so signing the same file again
        // replaces the earlier signature.
        std::string sig = file + ".minisig";
        std::vector<std::string> argv = {
            "/usr/bin/minisign", "-S", "-s", dir / (key + ".sec"), "-m", file, "-x", sig, "-t", trusted_comment};
        // Inserted at index 2, -l lands right after -S. It asks minisign for the legacy signature
        // over the file itself instead of over its hash.
        if (legacy) argv.insert(argv.begin() + 2, "-l");
        auto result = run_process(argv);
        EXPECT_EQ(result.status, 0) << result.err;
        // Returns what the manifest's signature field expects: the whole .minisig file, trusted
        // comment included, in Base64. A failed signing is reported with EXPECT above because
        // ASSERT cannot be used in a function that returns a value.
        return base64(read_file(sig));
    }

    // The default is a complete valid bundle: one top folder, an executable with the expected
    // name, and a link that stays inside. Tests add entries to it, or pass another top name to get
    // an archive with different bytes.
    std::vector<Entry> new_app(const std::string& top = "Brindlex") const {
        return {{Entry::Folder, top + "/", "", 0755},
                {Entry::File, top + "/brindlex", "new executable", 0755},
                {Entry::Folder, top + "/resources/", "", 0755},
                {Entry::File, top + "/resources/notes.txt", "new notes"},
                {Entry::Symlink, top + "/notes-link", "resources/notes.txt"}};
    }

    // Puts an archive on the server and a manifest naming it; returns the archive's address.
    std::string publish(const std::string& version, const std::vector<Entry>& entries,
                        const std::string& comment_version = "", bool legacy = false, const std::string& key = "key") {
        std::string name = "brindlex-" + version + ".tar.gz";
        std::string file = root + "/downloads/" + name;
        // The archive must be on disk before sign() runs further down, since minisign reads it
        // from there. A second call with the same version overwrites the archive of the first.
        write_file(file, tar_gz(entries));
        // Three cases: an empty comment_version signs for the announced version, "-" leaves the
        // version field out of the trusted comment, and other text is signed as given, so it can
        // disagree with the manifest.
        std::string signed_for = comment_version.empty() ? version : comment_version;
        std::string comment =
            signed_for == "-" ? "timestamp:1700000000\tfile:" + name : "timestamp:1700000000\tversion:" + signed_for;
        // The darwin-aarch64 entry is a decoy with an unusable address and signature. An install
        // can succeed only if the updater picks the linux-x86_64 entry.
        nlohmann::json doc = {
            {"version", version},
            {"notes", "Fixes"},
            {"pub_date", "2025-01-02T03:04:05Z"},
            {"platforms",
             {{"darwin-aarch64", {{"url", "https://example.invalid/x"}, {"signature", "x"}}},
              {"linux-x86_64",
               {{"url", url("/downloads/" + name)}, {"signature", sign(file, comment, legacy, key)}}}}}};
        // There is one manifest per server, so each publish() replaces the release announced
        // before it.
        write_file(root + "/x86_64/latest.json", doc.dump());
        return url("/downloads/" + name);
    }

    // Replaces the manifest with raw text, for contents that publish() cannot produce, such as
    // broken JSON or an edited signature.
    void manifest(const std::string& text) { write_file(root + "/x86_64/latest.json", text); }

    // The server's log of requested paths, one per line. No log file means that nothing was
    // requested yet, which counts as an empty log.
    std::string requests() const { return fs::exists(root + "/requests.log") ? read_file(root + "/requests.log") : ""; }
    bool downloaded() const { return requests().find("/downloads/") != std::string::npos; }

    // With no value the updater just checks; with a version it is asked to install that one. The
    // three outcomes become one string: "ERR:" and the message for a failure, "null" when there is
    // no update, otherwise the version.
    std::string update(const std::optional<std::string>& install) {
        auto result = brindlex::app_update(settings, install);
        if (!result.ok()) return "ERR:" + result.message();
        return result->value_or("null");
    }

    // Nothing changed: same tree, no folders of ours left beside it.
    void expect_untouched() { EXPECT_EQ(tree(apps), before); }

    // Declared first because the paths below are built from it. Members are destroyed in reverse
    // order, so the server object goes before the folder it serves from.
    TempDir dir;
    std::string root = dir / "www";
    std::string apps = dir / "apps";
    std::string installed = apps + "/Brindlex";
    std::string before;
    std::unique_ptr<PythonServer> server;  // the HTTPS server of tests/data/updates
    UpdateSettings settings;
};

TEST_F(AppUpdate, NoNewerVersionIsNoUpdate) {
    // Besides the same and older numbers, the list has the two less obvious cases: build metadata
    // does not count in the order, so 0.1.12+build.7 equals the running version, and 0.1.12-rc.1
    // is a pre-release and comes before 0.1.12.
    for (const char* version : {"0.1.12", "0.1.11", "0.0.99", "0.1.12+build.7", "0.1.12-rc.1"}) {
        publish(version, new_app());
        EXPECT_EQ(update(std::nullopt), "null") << version;
        // Asking to install exactly the announced version changes nothing: a release that is not
        // newer still gives "null" and no error, so there is no way to downgrade here.
        EXPECT_EQ(update(std::string(version)), "null") << version;
    }
    // A .status file next to a served file sets the response status for it. 204 means there is no
    // update, even when a certain version was asked for.
    write_file(root + "/x86_64/latest.json.status", "204");
    EXPECT_EQ(update(std::nullopt), "null");
    EXPECT_EQ(update(std::string("0.1.13")), "null");
    EXPECT_FALSE(downloaded());
    expect_untouched();
}

TEST_F(AppUpdate, ACheckNamesTheNewVersionAndDownloadsNothing) {
    publish("0.1.13", new_app());
    EXPECT_EQ(update(std::nullopt), "0.1.13");
    // The log must equal one manifest request exactly, so a check that also touched the archive
    // would fail here.
    EXPECT_EQ(requests(), "/x86_64/latest.json\n");
    publish("0.2.0-beta.1", new_app());
    // A pre-release still counts as newer when its main numbers are higher: 0.2.0-beta.1 comes
    // after 0.1.12.
    EXPECT_EQ(update(std::nullopt), "0.2.0-beta.1");
    expect_untouched();
}

TEST_F(AppUpdate, InstallReplacesTheWholeFolder) {
    // minisign has two signature forms, and both must install. The old application is rebuilt at
    // the end of each round so that the second one also has something to replace.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed signature" : "prehashed ED signature");
        publish("0.1.13", new_app(), "", legacy);
        EXPECT_EQ(update(std::string("0.1.13")), "0.1.13");
        EXPECT_EQ(read_file(installed + "/brindlex"), "new executable");
        // Read through the link, so this shows that the new link resolves to the new file and not
        // to something from the old folder.
        EXPECT_EQ(read_file(installed + "/notes-link"), "new notes");
        // A full listing also proves that no backup or unpack folder stays behind. The numbers are
        // decimal modes: 16877 is a folder with 0755, 33261 a file with 0755, 33188 a file with
        // 0644 and 41471 a link with 0777.
        EXPECT_EQ(tree(apps),
                  "Brindlex 16877\n"
                  "Brindlex/brindlex 33261 = new executable\n"
                  "Brindlex/notes-link 41471 -> resources/notes.txt\n"
                  "Brindlex/resources 16877\n"
                  "Brindlex/resources/notes.txt 33188 = new notes\n");
        // Put the old application back for the second round.
        fs::remove_all(installed);
        write_file(installed + "/brindlex", "old executable", 0755);
        write_file(installed + "/resources/notes.txt", "old notes");
        fs::create_symlink("resources/notes.txt", installed + "/notes-link");
    }
}

// The user agreed to 0.1.13, but by the time of the install the manifest announces 0.1.14. The
// updater has to stop on that difference before it fetches the archive, which the empty download
// log shows.
TEST_F(AppUpdate, AReleaseThatChangedIsNotInstalled) {
    publish("0.1.14", new_app());
    EXPECT_EQ(update(std::string("0.1.13")), "ERR:Release changed. Check again.");
    EXPECT_FALSE(downloaded());
    expect_untouched();
}

TEST_F(AppUpdate, SignatureFailuresLeaveTheInstallAlone) {
    // publish sets up the server for the case, install is the version asked for, and expected is
    // the message without its "ERR:" prefix. The lambdas capture the fixture by reference and run
    // later, one at a time, in the loop below.
    struct Case {
        std::string name;
        std::function<void()> publish;
        std::string install;
        std::string expected;
    } cases[] = {
        {"signed for another version", [&] { publish("0.1.14", new_app(), "0.1.13"); }, "0.1.14",
         "The update was signed for version 0.1.13 but the update endpoint announced version 0.1.14. The endpoint "
         "response may have been tampered with to force installing a different release."},
        {"signed version with build metadata", [&] { publish("0.1.13", new_app(), "0.1.13+other"); }, "0.1.13",
         "The update was signed for version 0.1.13+other but the update endpoint announced version 0.1.13. The "
         "endpoint response may have been tampered with to force installing a different release."},
        {"no signed version", [&] { publish("0.1.13", new_app(), "-"); }, "0.1.13",
         "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
         "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`."},
        {"another key", [&] { publish("0.1.13", new_app(), "", false, "other"); }, "0.1.13",
         "The signature was created with a different key than the one provided"},
        {"archive replaced after signing",
         [&] {
             // The order matters: publish() signs the good archive first, then the file is
             // overwritten. The signature stays well formed and from the right key, but no longer
             // fits the bytes served.
             publish("0.1.13", new_app());
             write_file(root + "/downloads/brindlex-0.1.13.tar.gz", tar_gz(new_app("Evil")));
         },
         "0.1.13", "The signature verification failed"},
        {"signature not Base64",
         [&] {
             // Starts from a valid manifest and changes one field, so nothing but the signature
             // text can cause the failure. The space and the exclamation mark are not in the
             // Base64 alphabet.
             publish("0.1.13", new_app());
             auto doc = nlohmann::json::parse(read_file(root + "/x86_64/latest.json"));
             doc["platforms"]["linux-x86_64"]["signature"] = "not base64!";
             manifest(doc.dump());
         },
         "0.1.13", "Invalid encoding in minisign data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case publishes afresh and so replaces the state of the one before. In the first
        // three the signature itself is genuine; what fails is the version in the trusted comment,
        // which must match the manifest even in its build metadata.
        c.publish();
        EXPECT_EQ(update(c.install), "ERR:" + c.expected);
        expect_untouched();
    }
}

TEST_F(AppUpdate, DownloadFailures) {
    std::string archive = publish("0.1.13", new_app());
    std::string file = root + "/downloads/brindlex-0.1.13.tar.gz";

    settings.max_download_bytes = 64;  // the archive is larger
    EXPECT_EQ(update(std::string("0.1.13")), "ERR:The update is larger than the 64 bytes an update may have");
    expect_untouched();
    // The limit is raised to 512 MiB so that the cases below fail for their own reason and not for
    // size.
    settings.max_download_bytes = 512ull << 20;

    // An empty .cut file beside the archive makes the server break off the body early. Each marker
    // file is removed after its case, or it would affect the next one.
    write_file(file + ".cut", "");
    EXPECT_THAT(update(std::string("0.1.13")), HasSubstr("transfer closed"));
    expect_untouched();
    fs::remove(file + ".cut");

    write_file(file + ".status", "404");
    EXPECT_EQ(update(std::string("0.1.13")), "ERR:Download request failed with status: 404 Not Found");
    expect_untouched();
    fs::remove(file + ".status");

    // A redirect may not leave HTTPS.
    write_file(file + ".redirect", "http://127.0.0.1:" + std::to_string(server->port()) + "/downloads/x");
    // Only the prefix is compared, so the wording of this error is not fixed by the test. What
    // counts is that the update fails and that the redirect target does not appear in the request
    // log.
    EXPECT_THAT(update(std::string("0.1.13")), HasSubstr("ERR:"));
    EXPECT_THAT(requests(), ::testing::Not(HasSubstr("/downloads/x")));
    expect_untouched();
    fs::remove(file + ".redirect");

    // Shows that the failures above came from the markers and that a failed attempt does not block
    // a later one. It has to come last, because after it the tree no longer equals the snapshot.
    EXPECT_EQ(update(std::string("0.1.13")), "0.1.13");  // the same release, now whole
}

TEST_F(AppUpdate, ManifestFailures) {
    // The first seven bodies are refused as a whole, whether the JSON is broken or a field is
    // missing or has the wrong type; a leading "v" in the version is enough. The last three are
    // readable releases that lack an address, a signature or this platform, and each gets a
    // message that names what is missing.
    struct Case {
        std::string body;
        std::string expected;
    } cases[] = {
        {"not json", "Could not fetch a valid release JSON from the remote"},
        {"[]", "Could not fetch a valid release JSON from the remote"},
        {R"({"notes":"no version"})", "Could not fetch a valid release JSON from the remote"},
        {R"({"version":13})", "Could not fetch a valid release JSON from the remote"},
        {R"({"version":"v0.1.13","url":"https://x","signature":"x"})",
         "Could not fetch a valid release JSON from the remote"},
        {R"({"version":"0.1.13","platforms":"linux"})", "Could not fetch a valid release JSON from the remote"},
        {R"({"version":"0.1.13","pub_date":5,"url":"https://x","signature":"x"})",
         "Could not fetch a valid release JSON from the remote"},
        {R"({"version":"0.1.13","signature":"x"})", "the `url` field was not set on the updater response"},
        {R"({"version":"0.1.13","url":"https://x"})", "the `signature` field was not set on the updater response"},
        {R"({"version":"0.1.13","platforms":{"darwin-aarch64":{"url":"https://x","signature":"x"}}})",
         "the platform `linux-x86_64` was not found in the response `platforms` object"},
    };
    for (const auto& c : cases) {
        manifest(c.body);
        EXPECT_EQ(update(std::string("0.1.13")), "ERR:" + c.expected) << c.body;
    }
    // The status decides here, not the body: the last manifest of the table is still in place, yet
    // the error is the general one.
    write_file(root + "/x86_64/latest.json.status", "500");
    EXPECT_EQ(update(std::nullopt), "ERR:Could not fetch a valid release JSON from the remote");
    EXPECT_FALSE(downloaded());
    expect_untouched();
}

TEST_F(AppUpdate, ServerAndEndpointFailures) {
    publish("0.1.13", new_app());
    // Applies one change to a copy of the settings and runs a check. The fixture's own settings
    // stay as they are, so the cases do not build on each other.
    auto with = [&](auto change) {
        UpdateSettings copy = settings;
        change(copy);
        auto result = brindlex::app_update(copy, std::nullopt);
        return result.ok() ? std::string("ok") : result.message();
    };
    EXPECT_EQ(
        with([&](UpdateSettings& s) { s.endpoint = "http://127.0.0.1:" + std::to_string(server->port()) + "/x"; }),
        "The configured updater endpoint must use a secure protocol like `https`.");
    // Nothing is expected to listen on port 1, so the connection itself fails before any TLS step.
    EXPECT_THAT(with([](UpdateSettings& s) { s.endpoint = "https://127.0.0.1:1/{{arch}}/latest.json"; }),
                HasSubstr("Couldn't connect to server"));
    // Without the CA file the test certificate is unknown to the client and verification fails.
    // Just one word is matched, as the full text comes from the TLS library.
    EXPECT_THAT(with([](UpdateSettings& s) { s.ca_file.reset(); }), HasSubstr("certificate"));
    EXPECT_EQ(with([](UpdateSettings& s) { s.public_key = "bm90IGEga2V5"; }), "ok");  // only an install reads the key
    expect_untouched();
}

TEST_F(AppUpdate, UnsafeOrWrongArchivesAreRefused) {
    std::string outside = dir / "outside";
    // The bound is the root of the archive, not the Brindlex folder, as "links that climb out
    // together" shows. Brindlex/up points to "..", the archive root, and is not the entry refused.
    // Brindlex/far points to "up/..", which reads like Brindlex itself, but following up first
    // leads to the root and then one level above it, so far is refused.
    struct Case {
        std::string name;
        std::vector<Entry> entries;
        std::string expected;
    } cases[] = {
        {"absolute path",
         {{Entry::Folder, "Brindlex/", "", 0755}, {Entry::File, outside + "/abs", "x"}},
         "The update archive holds an unsafe path: " + outside + "/abs"},
        {"dot-dot",
         {{Entry::Folder, "Brindlex/", "", 0755}, {Entry::File, "Brindlex/../../outside/up", "x"}},
         "The update archive holds an unsafe path: Brindlex/../../outside/up"},
        {"link out",
         {{Entry::Folder, "Brindlex/", "", 0755}, {Entry::Symlink, "Brindlex/out", "../../outside"}},
         "The update archive holds an unsafe path: Brindlex/out -> ../../outside"},
        {"absolute link",
         {{Entry::Folder, "Brindlex/", "", 0755}, {Entry::Symlink, "Brindlex/etc", "/etc"}},
         "The update archive holds an unsafe path: Brindlex/etc -> /etc"},
        {"links that climb out together",
         {{Entry::Folder, "Brindlex/", "", 0755},
          {Entry::Symlink, "Brindlex/up", ".."},
          {Entry::Symlink, "Brindlex/far", "up/.."}},
         "The update archive holds an unsafe path: Brindlex/far"},
        {"hard link out",
         {{Entry::Folder, "Brindlex/", "", 0755}, {Entry::Hardlink, "Brindlex/h", "../x"}},
         "The update archive holds an unsafe path: ../x"},
        {"device or pipe",
         {{Entry::Folder, "Brindlex/", "", 0755}, {Entry::Fifo, "Brindlex/pipe"}},
         "The update archive holds an entry that is not a file, folder or link: Brindlex/pipe"},
        {"two top-level folders",
         {{Entry::File, "Brindlex/brindlex", "x", 0755}, {Entry::File, "Other/brindlex", "x", 0755}},
         "invalid updater binary format"},
        {"no executable",
         {{Entry::Folder, "Brindlex/", "", 0755}, {Entry::File, "Brindlex/readme", "x"}},
         "binary for the current target not found in the archive"},
        {"executable not executable",
         {{Entry::File, "Brindlex/brindlex", "x", 0644}},
         "binary for the current target not found in the archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // publish() signs these archives correctly, so the signature check passes and the refusal
        // comes from the archive's contents.
        publish("0.1.13", c.entries);
        EXPECT_EQ(update(std::string("0.1.13")), "ERR:" + c.expected);
        expect_untouched();
        EXPECT_FALSE(fs::exists(outside));
    }
    // Not an archive at all, but signed.
    std::string file = root + "/downloads/brindlex-0.1.13.tar.gz";
    // publish() makes a valid manifest first, then the archive is replaced, signed again and the
    // new signature put into the manifest. Without the new signature the test would stop at
    // verification and not reach the format check.
    publish("0.1.13", new_app());
    write_file(file, "plain bytes, no archive");
    auto doc = nlohmann::json::parse(read_file(root + "/x86_64/latest.json"));
    doc["platforms"]["linux-x86_64"]["signature"] = sign(file, "timestamp:1\tversion:0.1.13");
    manifest(doc.dump());
    EXPECT_EQ(update(std::string("0.1.13")), "ERR:invalid updater binary format");
    expect_untouched();
}

// Links that read as inside the bundle but lead out once followed through the archive's other
// links, and entries written through or over a link: refused before anything is unpacked.
TEST_F(AppUpdate, ArchivesWhoseLinksLeadOutOfTheBundleAreRefused) {
    std::string outside = dir / "outside";
    for (const auto& c : brindlex::test::hostile_archives("Brindlex/", outside)) {
        SCOPED_TRACE(c.name);
        auto entries = new_app();
        // The hostile entries come after a complete valid application, so the archive would be
        // installable without them and the refusal must be due to them.
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        publish("0.1.13", entries);
        EXPECT_EQ(update(std::string("0.1.13")), "ERR:The update archive holds an unsafe path: " + c.refused);
        expect_untouched();
        // symlink_status does not follow links, so even a dangling link at this path would be
        // noticed; a plain exists() would miss it.
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
    }
    // Links that stay inside, some only once followed, install as they are.
    auto entries = new_app();
    auto links = brindlex::test::benign_links("Brindlex/");
    entries.insert(entries.end(), links.begin(), links.end());
    publish("0.1.13", entries);
    // An assertion rather than an expectation, because read_symlink below throws when the links
    // are not there.
    ASSERT_EQ(update(std::string("0.1.13")), "0.1.13");
    // Compares the stored target text, so a link that was rewritten or resolved during the install
    // would fail.
    EXPECT_EQ(fs::read_symlink(installed + "/round"), "current/home/current/data.txt");
    // The path goes in a circle before it ends: current leads to lib/deep, home there leads back
    // up to the top with "../..", and current leads to lib/deep again, where data.txt lies.
    EXPECT_EQ(read_file(installed + "/round"), "data");
    EXPECT_EQ(fs::read_symlink(installed + "/again"), "current/..");
    EXPECT_EQ(fs::read_symlink(installed + "/later"), "lib/not-yet/made");
}

TEST_F(AppUpdate, OnlyTheApplicationsOwnFolderIsReplaced) {
    publish("0.1.13", new_app());
    std::string build = apps + "/build";
    write_file(build + "/brindlex", "dev build", 0755);
    // The folder holds a working executable, but its name is not Brindlex. The untouched-tree
    // check is not used in this test, because the snapshot was taken before this folder existed.
    settings.installed_folder = build;
    EXPECT_EQ(update(std::string("0.1.13")),
              "ERR:Brindlex can only update itself when it runs from its own folder named Brindlex; this copy runs "
              "from " +
                  build);
    EXPECT_FALSE(downloaded());
    EXPECT_EQ(read_file(build + "/brindlex"), "dev build");
    EXPECT_EQ(update(std::nullopt), "0.1.13");  // checking still works there
}

TEST(AppUpdateSwap, AFailedMoveBringsTheOldFolderBack) {
    TempDir dir;
    std::string installed = dir / "Brindlex", incoming = dir / "new/Brindlex", backup = dir / "aside/current_app";
    write_file(installed + "/brindlex", "old", 0755);
    write_file(incoming + "/brindlex", "new", 0755);
    // A rename does not create parent folders, so the one that will hold the backup has to exist
    // beforehand.
    fs::create_directories(dir / "aside");

    int calls = 0;
    // Stands in for the rename and returns 0 or an errno value. Call 1 moves the old folder to the
    // backup, call 2 would move the new one in and fails, and call 3 is the real move that brings
    // the old folder back.
    auto second_fails = [&](const std::string& from, const std::string& to) {
        return ++calls == 2 ? EACCES : brindlex::rename_step(from, to);
    };
    auto result = brindlex::swap_in_folder(installed, incoming, backup, second_fails);
    EXPECT_EQ(result.message(), "Failed to move the new app into place");
    EXPECT_EQ(read_file(installed + "/brindlex"), "old");
    EXPECT_FALSE(fs::exists(backup));

    calls = 0;
    // From call 2 on everything fails, so the move back fails as well. The old folder then stays
    // at the backup path, and the message has to name that path so that the user can find it.
    auto restore_fails = [&](const std::string& from, const std::string& to) {
        return ++calls >= 2 ? EACCES : brindlex::rename_step(from, to);
    };
    result = brindlex::swap_in_folder(installed, incoming, backup, restore_fails);
    EXPECT_EQ(result.message(),
              "failed to install the update and to restore the previous app, which was left at " + backup);
    EXPECT_EQ(read_file(backup + "/brindlex"), "old");

    auto cross_device = [](const std::string&, const std::string&) { return EXDEV; };
    // The previous round left the old folder in the backup, so it is put back by hand before the
    // last case.
    fs::rename(backup, installed);
    // EXDEV already comes from the first move. Nothing has been moved at that point, so the old
    // folder is still in place.
    result = brindlex::swap_in_folder(installed, incoming, backup, cross_device);
    EXPECT_EQ(result.message(), "temp directory is not on the same mount point as the app");
    EXPECT_EQ(read_file(installed + "/brindlex"), "old");
}

TEST(AppUpdateVersions, SemanticVersionOrder) {
    // Each is lower than the next (semver.org's own example list, then ours).
    const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.1",        "1.2.0",         "1.10.0",           "2.0.0"};
    // Compares neighbours in both directions. Numbers must be compared as numbers: as text,
    // beta.11 would come before beta.2 and 1.10.0 before 1.2.0.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = brindlex::parse_semver(ordered[i]), b = brindlex::parse_semver(ordered[i + 1]);
        ASSERT_TRUE(a && b) << ordered[i];
        EXPECT_LT(brindlex::compare_semver(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(brindlex::compare_semver(*b, *a), 0);
    }
    // Build metadata has no effect on the order, so compare_semver gives 0, while same_semver
    // still tells the two apart. Code that needs the exact release must use the second.
    auto plain = brindlex::parse_semver("1.0.0"), built = brindlex::parse_semver("1.0.0+linux.7");
    EXPECT_EQ(brindlex::compare_semver(*plain, *built), 0);
    EXPECT_FALSE(brindlex::same_semver(*plain, *built));
    // Parsing is strict: missing or extra parts, leading zeros (also in a numeric pre-release part
    // such as 01), empty identifiers, other characters and surrounding spaces are all refused
    // rather than repaired.
    for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "v1.0.0", "1.0.0-", "1.0.0-01", "1.0.0+",
                            "1.0.0-a..b", "1.0.0-a_b", " 1.0.0", "-1.0.0", "1.0.x"})
        EXPECT_FALSE(brindlex::parse_semver(bad)) << bad;
}

TEST(AppUpdateSignature, TrustedCommentFieldsAndMalformedData) {
    EXPECT_EQ(brindlex::signed_version("timestamp:1\tversion:0.1.13\tfile:x"), "0.1.13");
    EXPECT_EQ(brindlex::signed_version("version:1.0.0"), "1.0.0");
    // The first version field wins. The value is returned as it stands, without a check that it is
    // a full version.
    EXPECT_EQ(brindlex::signed_version("version:1\tversion:2"), "1");
    EXPECT_EQ(brindlex::signed_version("timestamp:1 version:0.1.13"), std::nullopt);  // a space does not separate
    EXPECT_EQ(brindlex::signed_version(""), std::nullopt);

    // There are two layers of Base64: the key or signature line inside the file, and the whole
    // file text once more around it.
    auto encode = [](const std::string& text) { return base64(text); };
    // A key line holds 2 bytes for the algorithm, 8 for the key id and 32 for the public key, 42
    // in total. The "Xx" case below keeps that length, so just the algorithm is wrong there.
    std::string key_line = base64("Ed" + std::string(8, 'k') + std::string(32, 'p'));
    EXPECT_TRUE(brindlex::parse_minisign_key(encode("untrusted comment: k\n" + key_line + "\n")).ok());
    EXPECT_EQ(
        brindlex::parse_minisign_key(encode("untrusted comment: k\n" + base64("Xx" + std::string(40, 'k')) + "\n"))
            .message(),
        "Unexpected signature algorithm");
    EXPECT_EQ(brindlex::parse_minisign_key("%%%").message(), "Invalid encoding in minisign data");
    EXPECT_EQ(brindlex::parse_minisign_key(encode("just text")).message(), "Invalid encoding in minisign data");

    // A signature line holds 2 + 8 + 64 = 74 bytes. The length is right, so the parser must object
    // to "EX", which is neither "Ed" nor "ED".
    std::string sig_line = base64("EX" + std::string(8, 'k') + std::string(64, 's'));
    std::string global = base64(std::string(64, 'g'));
    EXPECT_EQ(brindlex::parse_minisign_signature(
                  encode("untrusted comment: s\n" + sig_line + "\ntrusted comment: c\n" + global + "\n"))
                  .message(),
              "Unexpected signature algorithm");
    // The file ends after the signature line, so the trusted comment and the global signature are
    // absent.
    EXPECT_EQ(brindlex::parse_minisign_signature(encode("untrusted comment: s\n" + sig_line + "\n")).message(),
              "Invalid encoding in minisign data");
}

TEST(AppUpdateSignature, AnEditedTrustedCommentFailsTheGlobalSignature) {
    TempDir dir;
    must_run({"/usr/bin/minisign", "-G", "-W", "-p", dir / "k.pub", "-s", dir / "k.sec"});
    write_file(dir / "data", "payload");
    // Without -x minisign writes the signature beside the file, as data.minisig.
    must_run({"/usr/bin/minisign", "-S", "-s", dir / "k.sec", "-m", dir / "data", "-t", "timestamp:1\tversion:0.1.13"});
    auto key = brindlex::parse_minisign_key(base64(read_file(dir / "k.pub")));
    std::string file = read_file(dir / "data.minisig");
    auto good = brindlex::parse_minisign_signature(base64(file));
    ASSERT_TRUE(key.ok() && good.ok());
    EXPECT_TRUE(brindlex::verify_minisign(*key, *good, "payload").ok());
    EXPECT_EQ(brindlex::verify_minisign(*key, *good, "payloaD").message(), "The signature verification failed");

    std::string edited = file;
    // Both texts are 14 characters long, so the rest of the file stays as it was. The signature
    // over the payload still fits; what no longer fits is the global signature, which covers the
    // trusted comment.
    edited.replace(edited.find("version:0.1.13"), 14, "version:9.9.99");
    auto forged = brindlex::parse_minisign_signature(base64(edited));
    // Parsing accepts the edited file because its form is still right. The change is found only in
    // verify_minisign, so a version read from a comment must not be used before that call
    // succeeds.
    ASSERT_TRUE(forged.ok());
    EXPECT_EQ(brindlex::verify_minisign(*key, *forged, "payload").message(), "The signature verification failed");
}
