// The deployment scan on real folders, through the command as the bridge calls it: the limits at
// one below and one above (file size, the scan's total, workflows, folders with results, walk
// results, depth), links, FIFOs, ignored and skip-listed folders, refused roots, requested
// folders, and a folder swapped for a link to outside while scans run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "deployment/deployment_scan.h"
#include "support/fs_fixture.h"
#include "support/test_support.h"

namespace brindlex {
namespace {

using json = nlohmann::json;
using test::file_command;
using test::make_dir;
using test::make_link;
using test::write_file;

// Compared word for word with the scan's warning, so it has to change together with the text
// there.
const std::string kLimitReached = "Scan limit reached. Some nested folders were skipped.";

// A home folder of its own: no global git excludes of the machine, and a home that is not the
// project.
struct CleanHome {
    // Members are initialized in the order they are declared, so the folder exists and its path is
    // known before HOME is set to it.
    test::TempDir dir;
    std::string home = test::real(dir.path());
    test::ScopedEnv set_home{"HOME", home};
    test::ScopedEnv no_xdg{"XDG_CONFIG_HOME", std::nullopt};
    test::ScopedEnv no_system{"GIT_CONFIG_NOSYSTEM", std::string("1")};
};

struct Project {
    test::TempDir dir;
    // The project sits one level inside the temporary folder, so tests can put things beside it,
    // such as ../other, without leaving that folder.
    std::string path = test::real(dir.path()) + "/project";
    Project() { make_dir(path); }
    std::string at(const std::string& relative) const { return path + "/" + relative; }
    // The file with every missing folder on its way.
    void file(const std::string& relative, const std::string& text = "x") const {
        // A name without a slash goes straight into the project folder, which the constructor has
        // already made.
        if (auto slash = relative.rfind('/'); slash != std::string::npos) folders(relative.substr(0, slash));
        write_file(at(relative), text);
    }
    // Creates every prefix of the path in turn: "a/b/c" makes a, then a/b, then a/b/c. The last
    // round has no further slash, so substr takes the whole path and the loop ends. Existing
    // folders are accepted, so several files can share their parents.
    void folders(const std::string& relative) const {
        for (std::size_t end = relative.find('/');; end = relative.find('/', end + 1)) {
            std::string part = at(relative.substr(0, end));
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + part);
            if (end == std::string::npos) break;
        }
    }
};

// Runs the command and parses its reply. A failure comes back as a JSON string starting with
// "ERR:", which is why callers check whether the result is an object before they look inside.
json scan(const std::string& root, const std::vector<std::string>& folders = {}) {
    std::string reply = file_command("deployment_scan", {{"root", root}, {"folders", folders}});
    if (reply.starts_with("ERR:")) return reply;
    return json::parse(reply);
}

std::string fill(std::size_t size) { return std::string(size, 'a'); }

TEST(DeploymentScan, ReadsContentRecordsPresenceAndListsRequestedFolders) {
    CleanHome clean;
    Project p;
    p.file("package.json", "{\"name\":\"root\"}");
    // The expected result shows two kinds of files. Some, like package.json and vercel.json, are
    // returned with their content. Others, like yarn.lock, go.mod and deploy.sh, are only recorded
    // as present, with an empty string.
    p.file("yarn.lock", "lock");
    p.file("web/vercel.json", "{}");
    // Found twice: as scripts/deploy.sh of web, and as deploy.sh of the folder web/scripts when
    // the walk gets there.
    p.file("web/scripts/deploy.sh", "echo hi");
    p.file("web/.github/workflows/ci.yml", "on: push\n");
    p.file("web/.github/workflows/README.md", "notes");
    p.file("api/go.mod", "module api");
    // Quotes, a backslash, control characters, letters outside ASCII and the line ending must all
    // come back unchanged.
    p.file("api/pyproject.toml", "q\"b\\s\tt\x01\x1f\x7f é ✓\r\n");
    // Requested below, so it is listed with an empty object although nothing is found in it.
    p.folders("empty");
    p.folders("docs/guide");  // walked, nothing listed: absent
    json out = scan(p.path, {"empty"});
    ASSERT_TRUE(out.is_object()) << out;
    EXPECT_EQ(out["warnings"], json::array());
    EXPECT_EQ(out["projects"], json::parse(R"({
        ".": {"package.json": "{\"name\":\"root\"}", "yarn.lock": ""},
        "api": {"go.mod": "", "pyproject.toml": "q\"b\\s\tt\u0001\u001f\u007f é ✓\r\n"},
        "empty": {},
        "web": {".github/workflows/README.md": "notes", ".github/workflows/ci.yml": "on: push\n",
                "scripts/deploy.sh": "", "vercel.json": "{}"},
        "web/scripts": {"deploy.sh": ""}
    })"));
    // Both levels come in byte order of their keys, as written.
    std::string reply = file_command("deployment_scan", {{"root", p.path}, {"folders", json::array()}});
    // The order has to be checked on the raw reply, because json::parse keeps object keys sorted
    // and would hide a wrong one.
    EXPECT_LT(reply.find("\"api\""), reply.find("\"web\""));
    EXPECT_LT(reply.find("\".github/workflows/README.md\""), reply.find("\"scripts/deploy.sh\""));
    EXPECT_LT(reply.find("\"projects\""), reply.find("\"warnings\""));
}

// Each case builds one tree; the limit is checked one below (or at) and one above.
TEST(DeploymentScan, LimitsAtOneBelowAndOneAbove) {
    CleanHome clean;
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(const Project&)> build;  // answers the requested folders
        std::function<void(const json&)> check;
    };
    // Makes n folders named f000, f001 and so on. With a file name each one holds that file and
    // counts as a folder with results; with null they stay empty and count only as steps of the
    // walk.
    auto sub_folders = [](const Project& p, int n, const char* file) {
        char name[32];
        for (int i = 0; i < n; ++i) {
            std::snprintf(name, sizeof name, "f%03d", i);
            if (file)
                p.file(std::string(name) + "/" + file, "");
            else
                p.folders(name);
        }
    };
    const std::vector<Case> cases = {
        {"a file of 196,608 bytes is read",
         [](const Project& p) {
             p.file("package.json", fill(kDeployFileLimit));
             return std::vector<std::string>{};
         },
         [](const json& out) {
             EXPECT_EQ(out["projects"]["."]["package.json"].get<std::string>().size(), kDeployFileLimit);
             EXPECT_EQ(out["warnings"], json::array());
         }},
        {"a file of 196,609 bytes is not",
         [](const Project& p) {
             p.file("package.json", fill(kDeployFileLimit + 1));
             // A small second file shows that only the large one is dropped and the rest of the
             // folder is still recorded.
             p.file("yarn.lock");
             return std::vector<std::string>{};
         },
         [](const json& out) {
             EXPECT_EQ(out["projects"]["."], json({{"yarn.lock", ""}}));
             EXPECT_EQ(out["warnings"], json({"Could not read ./package.json within the scan limits."}));
         }},
        {"3 MiB read in all, exactly",
         [](const Project& p) {
             // Sixteen files of 196,608 bytes, one in the root and one in each of r1 to r15, make
             // 3,145,728 bytes, exactly 3 MiB.
             std::vector<std::string> requested;
             p.file("package.json", fill(kDeployFileLimit));
             for (int i = 1; i < 16; ++i) {
                 std::string folder = "r" + std::to_string(i);
                 p.file(folder + "/package.json", fill(kDeployFileLimit));
                 requested.push_back(folder);
             }
             // Found only by walking, so its absence from the result shows that the walk stopped.
             p.file("z/sub/go.mod");
             return requested;
         },
         [](const json& out) {
             // Everything fits, but nothing more may be walked after the total is reached.
             std::size_t read = 0;
             // Adds up what was really returned. The total equals the limit, so none of the
             // sixteen files was dropped.
             for (const auto& [folder, files] : out["projects"].items())
                 if (files.contains("package.json")) read += files["package.json"].get<std::string>().size();
             EXPECT_EQ(read, kDeployTotalLimit);
             EXPECT_EQ(out["warnings"], json({kLimitReached}));
             EXPECT_FALSE(out["projects"].contains("z/sub"));
         }},
        {"one byte under 3 MiB, and the walk goes on",
         [](const Project& p) {
             std::vector<std::string> requested;
             // With one byte less the sum is 3,145,727. The total is not reached, so z/sub is
             // walked and no warning appears.
             p.file("package.json", fill(kDeployFileLimit - 1));
             for (int i = 1; i < 16; ++i) {
                 std::string folder = "r" + std::to_string(i);
                 p.file(folder + "/package.json", fill(kDeployFileLimit));
                 requested.push_back(folder);
             }
             p.file("z/sub/go.mod");
             return requested;
         },
         [](const json& out) {
             EXPECT_EQ(out["warnings"], json::array());
             EXPECT_EQ(out["projects"]["z/sub"], json({{"go.mod", ""}}));
         }},
        {"one byte over 3 MiB: the last file is refused",
         [](const Project& p) {
             std::vector<std::string> requested;
             p.file("package.json", fill(kDeployFileLimit));
             // This single byte tips the balance. The root and r1 to r14 use 2,949,121 bytes,
             // which leaves 196,607 for r15, one less than its file needs.
             p.file("wrangler.toml", "n");
             for (int i = 1; i < 16; ++i) {
                 std::string folder = "r" + std::to_string(i);
                 p.file(folder + "/package.json", fill(kDeployFileLimit));
                 requested.push_back(folder);
             }
             return requested;
         },
         [](const json& out) {
             // A requested folder stays in the result even when its only file was refused.
             EXPECT_EQ(out["projects"]["r15"], json::object());
             EXPECT_EQ(out["warnings"][0], "Could not read r15/package.json within the scan limits.");
         }},
        {"32 workflows",
         [](const Project& p) {
             // The folder .github is hidden, so the walk does not enter it. Its workflows are
             // looked up as part of the folder that holds it and count toward that one.
             for (int i = 0; i < 32; ++i) p.file(".github/workflows/w" + std::to_string(i) + ".yml", "on: push");
             return std::vector<std::string>{};
         },
         [](const json& out) {
             EXPECT_EQ(out["projects"]["."].size(), 32u);
             EXPECT_EQ(out["warnings"], json::array());
         }},
        {"33 workflows",
         [](const Project& p) {
             for (int i = 0; i < 33; ++i) p.file("api/.github/workflows/w" + std::to_string(i) + ".yml", "on: push");
             return std::vector<std::string>{};
         },
         [](const json& out) {
             // The first 32 are kept. Only the extra one is left out, and the warning names the
             // folder.
             EXPECT_EQ(out["projects"]["api"].size(), 32u);
             EXPECT_EQ(out["warnings"], json({"Only 32 workflows were checked in api."}));
         }},
        {"128 folders with results, the root counted",
         [&](const Project& p) {
             // 127 folders and the root make 128. The root takes a place although it holds nothing
             // itself.
             sub_folders(p, 127, "go.mod");
             return std::vector<std::string>{};
         },
         [](const json& out) {
             EXPECT_EQ(out["projects"].size(), 128u);
             EXPECT_EQ(out["warnings"], json::array());
         }},
        {"129 folders with results",
         [&](const Project& p) {
             sub_folders(p, 128, "go.mod");
             return std::vector<std::string>{};
         },
         [](const json& out) {
             // The result stops at 128 entries with a warning instead of failing the whole scan.
             EXPECT_EQ(out["projects"].size(), 128u);
             EXPECT_EQ(out["warnings"], json({kLimitReached}));
         }},
        {"800 walk results, the root counted",
         [&](const Project& p) {
             // Empty folders never appear in the result but still use up the walk: 799 and the
             // root make 800.
             sub_folders(p, 799, nullptr);
             return std::vector<std::string>{};
         },
         [](const json& out) { EXPECT_EQ(out["warnings"], json::array()); }},
        {"801 walk results",
         [&](const Project& p) {
             sub_folders(p, 800, nullptr);
             return std::vector<std::string>{};
         },
         [](const json& out) { EXPECT_EQ(out["warnings"], json({kLimitReached})); }},
        {"five levels below the root are walked, the sixth is not",
         [](const Project& p) {
             p.file("a/b/c/d/e/package.json", "{}");
             p.file("a/b/c/d/e/f/package.json", "{}");
             return std::vector<std::string>{};
         },
         [](const json& out) {
             EXPECT_TRUE(out["projects"].contains("a/b/c/d/e"));
             EXPECT_FALSE(out["projects"].contains("a/b/c/d/e/f"));
             // Stopping at the depth limit is normal and gives no warning, unlike the count
             // limits.
             EXPECT_EQ(out["warnings"], json::array());
         }},
        {"a requested folder deeper than the walk is still read",
         [](const Project& p) {
             // Six levels down, out of the walk's reach. Asking for the folder by name is what
             // gets it read.
             p.file("a/b/c/d/e/f/package.json", "{}");
             return std::vector<std::string>{"a/b/c/d/e/f"};
         },
         [](const json& out) {
             EXPECT_EQ(out["projects"]["a/b/c/d/e/f"], json({{"package.json", "{}"}}));
         }},
        {"127 requested folders",
         [](const Project& p) {
             std::vector<std::string> requested;
             // The comma joins two statements in the loop body: the name is added to the list,
             // then its folder is created.
             for (int i = 0; i < 127; ++i) requested.push_back("q" + std::to_string(i)), p.folders(requested.back());
             return requested;
         },
         [](const json& out) { EXPECT_EQ(out["projects"].size(), 128u); }},
        {"128 requested folders",
         [](const Project& p) {
             std::vector<std::string> requested;
             // With the root these would make 129 projects. Unlike a walk that finds too many,
             // this request is refused as a whole and nothing is scanned.
             for (int i = 0; i < 128; ++i) requested.push_back("q" + std::to_string(i)), p.folders(requested.back());
             return requested;
         },
         [](const json& out) { EXPECT_EQ(out, "ERR:Too many subprojects to plan together."); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for every case, so no tree influences the next one.
        Project p;
        auto requested = c.build(p);
        json out = scan(p.path, requested);
        // The case that expects a refusal gets a string and skips this check. The message is cut
        // to 300 characters because a full reply can hold 3 MiB.
        if (!out.is_string()) ASSERT_TRUE(out.contains("projects")) << out.dump().substr(0, 300);
        c.check(out);
    }
}

TEST(DeploymentScan, BadFilesAreWarningsAndLinksAreSkippedSilently) {
    CleanHome clean;
    Project p;
    test::TempDir outside_dir;
    std::string outside = test::real(outside_dir.path());
    // Everything outside the project carries the word OUTSIDE, so one search through the whole
    // reply at the end shows whether any link was followed.
    write_file(outside + "/package.json", "OUTSIDE");
    make_dir(outside + "/workflows");
    write_file(outside + "/workflows/ci.yml", "OUTSIDE");
    write_file(outside + "/deploy.sh", "OUTSIDE");

    // The byte C3 opens a two-byte sequence, but 28 cannot continue it. The file cannot be
    // returned as text, so it becomes a warning.
    p.file("package.json", std::string("{\"name\":\"\xC3\x28\"}"));  // invalid UTF-8
    // Links are tried at each level: a file, a folder of scripts, a .github folder, its workflows
    // folder, and a single workflow.
    make_link(outside + "/deploy.sh", p.at("Dockerfile"));
    make_link(outside, p.at("scripts"));
    p.folders("web");
    make_link(outside + "/package.json", p.at("web/package.json"));
    make_link(outside, p.at("web/.github"));
    // Gives web one real result, so the expected entry shows that its two links were passed over
    // while the folder itself was read.
    p.file("web/yarn.lock");
    // Creates a real .github folder, so that in api only the workflows folder below it is a link.
    p.file("api/.github/x");
    make_link(outside + "/workflows", p.at("api/.github/workflows"));
    p.file("api/go.mod");
    make_link(outside, p.at("linked"));  // never walked
    p.file("ok/.github/workflows/one.yml", "on: push");
    make_link(outside + "/package.json", p.at("ok/.github/workflows/two.yml"));
    // The byte FF never occurs in UTF-8, so this name could not be written as a JSON key.
    p.file(std::string("ok/.github/workflows/bad\xFF.yml"), "x");  // a key that is not text
    // A folder that is named like a workflow file must not be taken for one.
    p.folders("ok/.github/workflows/folder.yml");

    json out = scan(p.path);
    ASSERT_TRUE(out.is_object()) << out;
    EXPECT_EQ(out["projects"], json::parse(R"({
        ".": {}, "api": {"go.mod": ""}, "ok": {".github/workflows/one.yml": "on: push"}, "web": {"yarn.lock": ""}
    })"));
    // The only warning is for the file that is not valid text. The links, the odd name and the
    // folder leave no trace.
    EXPECT_EQ(out["warnings"], json({"Could not read ./package.json within the scan limits."}));
    EXPECT_EQ(out.dump().find("OUTSIDE"), std::string::npos);
}

TEST(DeploymentScan, FifosAreSkippedAtOnce) {
    CleanHome clean;
    Project p;
    // The three FIFOs stand where different lookups would find them: a file whose content is read,
    // one only recorded as present, and a workflow.
    ASSERT_EQ(::mkfifo(p.at("package.json").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(p.at("Dockerfile").c_str(), 0644), 0);
    p.folders(".github/workflows");
    ASSERT_EQ(::mkfifo(p.at(".github/workflows/ci.yml").c_str(), 0644), 0);
    p.file("yarn.lock");
    // A plain open of a FIFO would wait for a writer that never comes.
    auto pending = std::async(std::launch::async, [&] { return scan(p.path); });
    // The scan runs on another thread, so a blocked open is reported after ten seconds.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the scan blocked on a FIFO";
    json out = pending.get();
    EXPECT_EQ(out["projects"], json::parse(R"({".": {"yarn.lock": ""}})"));
    EXPECT_EQ(out["warnings"], json::array());
}

TEST(DeploymentScan, IgnoredHiddenAndSkipListedFoldersAreNotWalked) {
    CleanHome clean;
    Project p;
    // The project is no git repository, since nothing here runs git init, yet its .gitignore must
    // be obeyed.
    p.file(".gitignore", "ignored/\n");
    p.file("ignored/package.json", "{}");
    // An .ignore file counts too, also in a subfolder. It hides pkg/private and leaves its
    // neighbor pkg/public alone.
    p.file("pkg/.ignore", "private\n");
    p.file("pkg/private/package.json", "{}");
    p.file("pkg/public/package.json", "{}");
    p.file(".hidden/package.json", "{}");
    p.file("node_modules/dep/package.json", "{}");
    p.file("dist/package.json", "{}");
    // The skip list works by folder name at any depth, not just directly below the root.
    p.file("web/build/package.json", "{}");
    json out = scan(p.path);
    // The folders web and pkg hold no recognized file of their own, so neither is listed. The root
    // always is, even when empty.
    EXPECT_EQ(out["projects"], json::parse(R"({".": {}, "pkg/public": {"package.json": "{}"}})"));
    // A requested folder is read even when the walk would pass it over.
    out = scan(p.path, {"ignored"});
    EXPECT_EQ(out["projects"]["ignored"], json({{"package.json", "{}"}}));
}

TEST(DeploymentScan, RequestedFoldersFollowTheWorkspaceFolderRule) {
    CleanHome clean;
    Project p;
    p.file("web/package.json", "{}");
    // Created beside the project, so the folder really exists and is refused for its place, not
    // because it is missing.
    p.folders("../other");
    make_link(p.at("web"), p.at("web-link"));
    // The absolute path and the plain name both mean web and end up as one entry. The link is
    // refused even though it points inside the project.
    json out = scan(p.path, {"../other", p.at("web"), "web-link", "missing", ".git", "web"});
    ASSERT_TRUE(out.is_object()) << out;
    EXPECT_EQ(out["projects"], json::parse(R"({".": {}, "web": {"package.json": "{}"}})"));
    // The refused folders are reported in the order they were requested, each as it was written,
    // and the rest of the scan goes on.
    EXPECT_EQ(out["warnings"],
              json({"Skipped unavailable subproject ../other.", "Skipped unavailable subproject web-link.",
                    "Skipped unavailable subproject missing.", "Skipped unavailable subproject .git."}));
}

TEST(DeploymentScan, RefusedRoots) {
    CleanHome clean;
    Project p;
    p.file("file.txt");
    make_link(p.path, p.at("../project-link"));
    struct Case {
        std::string root;
        std::string reply;
    };
    // The home folder is refused with and without a trailing slash, and so is the file system's
    // root. A missing path gives the system's own error text. The last path contains a zero byte,
    // so its length 7 is given explicitly; without it the string would end after /tmp.
    const std::vector<Case> cases = {
        {clean.home, "ERR:Choose a project folder to scan."},
        {clean.home + "/", "ERR:Choose a project folder to scan."},
        {"/", "ERR:Choose a project folder to scan."},
        {p.at("file.txt"), "ERR:Choose a project folder to scan."},
        {p.at("missing"), "ERR:No such file or directory (os error 2)"},
        {std::string("/tmp\0/x", 7), "ERR:Choose a project folder to scan."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(file_command("deployment_scan", {{"root", c.root}, {"folders", json::array()}}), c.reply);
    }
    // A link to a project folder is resolved and scanned.
    json out = scan(p.at("../project-link"));
    EXPECT_EQ(out["projects"], json::parse(R"({".": {}})"));
    // The folders member has to be present. The calls above pass an empty array when there is
    // nothing to request.
    EXPECT_EQ(file_command("deployment_scan", {{"root", p.path}}),
              "ERR:invalid args `folders` for command `deployment_scan`: command deployment_scan missing required key "
              "folders");
}

// Another program keeps replacing a walked folder with a link to a folder outside the project
// that holds the same file names: no scan may read a byte of it.
TEST(DeploymentScan, AFolderSwappedForALinkNeverLeadsOutside) {
    CleanHome clean;
    Project p;
    test::TempDir outside_dir;
    std::string outside = test::real(outside_dir.path());
    write_file(outside + "/package.json", "OUTSIDE");
    write_file(outside + "/Makefile", "OUTSIDE");
    make_dir(outside + "/.github");
    make_dir(outside + "/.github/workflows");
    write_file(outside + "/.github/workflows/ci.yml", "OUTSIDE");
    // The folder has the same layout and file names as the one outside. A path looked up again
    // after the swap would therefore find a matching file there.
    for (const char* folder : {"web", "web/.github", "web/.github/workflows"}) make_dir(p.at(folder));
    write_file(p.at("web/package.json"), "inside");
    write_file(p.at("web/Makefile"), "inside");
    write_file(p.at("web/.github/workflows/ci.yml"), "inside");

    std::atomic<bool> stop{false};
    // Moves web aside, puts the link in its place, then restores the folder, over and over. The
    // scans below meet the real folder, the link, or nothing at all, and can be overtaken between
    // two steps of their own.
    std::thread swapper([&] {
        std::string web = p.at("web"), aside = p.at("web.aside");
        while (!stop.load()) {
            if (::rename(web.c_str(), aside.c_str()) != 0) continue;
            (void)::symlink(outside.c_str(), web.c_str());
            // Gives a scan a chance to run while the link is in place.
            std::this_thread::yield();
            (void)::unlink(web.c_str());
            (void)::rename(aside.c_str(), web.c_str());
        }
    });
    int inside_seen = 0;
    std::string leaked;
    // Many rounds, because a hit depends on timing. The loop ends at the first leak and keeps that
    // reply for the failure message.
    for (int i = 0; i < 300 && leaked.empty(); ++i) {
        // web is both requested and reachable by the walk, so both ways into the folder are
        // exercised.
        std::string reply = file_command("deployment_scan", {{"root", p.path}, {"folders", json::array({"web"})}});
        if (reply.find("OUTSIDE") != std::string::npos) leaked = reply;
        inside_seen += reply.find("inside") != std::string::npos;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(leaked, "");
    // At least one scan must have read the real files. Otherwise the absence of a leak would only
    // mean that nothing was ever read.
    EXPECT_GT(inside_seen, 0);
}

}  // namespace
}  // namespace brindlex
