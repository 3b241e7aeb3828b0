// Workspace folders on real folders: the marker table and the hardware scan (links never count,
// a `.git` file does), the walk's depth, ignore rules and result limit, the order of the list,
// and `workspace_folder` with and without `create`, through the commands as the bridge calls them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/fs_fixture.h"
#include "support/test_support.h"
#include "workspace/workspace.h"

namespace brindlex {
namespace {

using json = nlohmann::json;
using test::file_command;
using test::make_dir;
using test::make_link;
using test::write_file;

// `stat` follows links, so a link to a folder counts as one. Any failure, such as a missing path,
// gives false.
bool is_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Root {
    // `path` is initialised from `dir`, so `dir` has to be declared first.
    test::TempDir dir;
    std::string path = test::real(dir.path());
    std::string at(const std::string& relative) const { return path + "/" + relative; }
    void file(const std::string& relative, const std::string& text = "x") const { write_file(at(relative), text); }
    // Every missing folder along the path.
    void folder(const std::string& relative) const {
        // Each slash ends one parent: `a/b/c/d` checks `a`, `a/b` and `a/b/c` and makes those that
        // are missing. The full path is then made without a check, so callers pass a folder that
        // does not exist yet.
        for (std::size_t at_slash = relative.find('/'); at_slash != std::string::npos;
             at_slash = relative.find('/', at_slash + 1))
            if (!is_dir(at(relative.substr(0, at_slash)))) make_dir(at(relative.substr(0, at_slash)));
        make_dir(at(relative));
    }
};

// The reply in its own key order.
nlohmann::ordered_json folders_of(const std::string& root) {
    std::string reply = file_command("workspace_folders", {{"root", root}});
    // An error comes back as a JSON string instead of an array, so callers that expect a failure
    // read it with `get<std::string>()`.
    if (reply.starts_with("ERR:")) return reply;
    return nlohmann::ordered_json::parse(reply);
}

// Keeps the order of the reply, which the sorting tests compare.
std::vector<std::string> paths_of(const nlohmann::ordered_json& folders) {
    std::vector<std::string> out;
    for (const auto& folder : folders) out.push_back(folder["path"]);
    return out;
}

TEST(WorkspaceFolders, MarkersAndHardwareScan) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::pair<std::string, std::string>> links;  // link name → target
        // Held as JSON so that a row can expect null, the result when no marker is found.
        json kind;
        std::vector<std::string> markers;
    };
    // The kind follows the first marker listed: `vercel.json` comes before `go.mod` in the table,
    // so that row is Vercel. The KiCad board and schematic form one marker together, and the board
    // alone gives none.
    const std::vector<Case> cases = {
        {"manifest first, then the hardware pattern",
         {"package.json", "Dockerfile", "board.kicad_pro"},
         {},
         "Node.js",
         {"package.json", "Dockerfile", "*.kicad_pro"}},
        {"markers in table order, not name order",
         {"Makefile", "go.mod", "vercel.json"},
         {},
         "Vercel",
         {"vercel.json", "go.mod", "Makefile"}},
        {"board and schematic in any case",
         {"Board.KICAD_PCB", "Board.kicad_sch"},
         {},
         "KiCad",
         {"*.kicad_pcb + *.kicad_sch"}},
        {"a board without its schematic", {"Board.kicad_pcb"}, {}, nullptr, {}},
        {"a link named package.json does not count",
         {"sketch.ino", "real.json"},
         {{"package.json", "real.json"}},
         "Arduino",
         {"*.ino"}},
        {"hidden and backup sketches are passed over", {".hidden.ino", "~old.ino"}, {}, nullptr, {}},
        {"a folder named like a marker is not one", {}, {}, nullptr, {}},
        {"a name with spaces and emoji", {"my board 🎛.kicad_pro"}, {}, "KiCad", {"*.kicad_pro"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Root root;
        root.folder("sub");
        // `Case` has no field for folders, so this row is recognised by the start of its name. If
        // the row is renamed without changing this text, the folder is not made and the row passes
        // without testing anything.
        if (std::string(c.name).starts_with("a folder named")) root.folder("sub/Cargo.toml");
        for (const auto& name : c.files) root.file("sub/" + name);
        // The target is stored as written and resolves from `sub`, where `real.json` exists. The
        // link therefore leads to a real file and is still not counted.
        for (const auto& [name, target] : c.links) make_link(target, root.at("sub/" + name));
        json got =
            json::parse(file_command("workspace_folder", {{"root", root.path}, {"path", "sub"}, {"create", false}}));
        // Plain `json` sorts its keys on both sides, so key order plays no part here, but the
        // order of the markers does.
        EXPECT_EQ(got.dump(),
                  json({{"path", "sub"}, {"kind", c.kind}, {"repo", false}, {"markers", c.markers}}).dump());
    }
}

TEST(WorkspaceFolders, RepositoryIsAnyEntryNamedGit) {
    Root root;
    root.folder("dir-repo/.git");
    // Git uses a file of this form in linked worktrees. The test does not make the folder it
    // names, and the answer must still be true.
    root.file("file-repo/.git", "gitdir: /elsewhere/.git/worktrees/x\n");
    root.folder("link-repo");
    // The target does not exist, so a check that followed the link would report no repository.
    make_link("/nonexistent", root.at("link-repo/.git"));
    root.folder("plain");
    for (const char* name : {"dir-repo", "file-repo", "link-repo"}) {
        json got =
            json::parse(file_command("workspace_folder", {{"root", root.path}, {"path", name}, {"create", false}}));
        EXPECT_TRUE(got["repo"].get<bool>()) << name;
    }
    json plain =
        json::parse(file_command("workspace_folder", {{"root", root.path}, {"path", "plain"}, {"create", false}}));
    // Without this case, a reply that said true for any folder would pass.
    EXPECT_FALSE(plain["repo"].get<bool>());
}

TEST(WorkspaceFolders, SkippedNamesAndTheRootItself) {
    Root root;
    // Each folder holds a `package.json`, which would get it listed under another name, so the
    // empty reply is due to the names alone.
    for (const char* name : {"node_modules", ".github", "old-backups", "brindlex-exports"}) {
        root.folder(name);
        root.file(std::string(name) + "/package.json");
    }
    EXPECT_EQ(folders_of(root.path), nlohmann::ordered_json::array());
    // The root is listed only once it has a repository or markers, with the path "".
    root.file("Cargo.toml");
    auto got = folders_of(root.path);
    ASSERT_EQ(got.size(), 1u);
    // Comparing text also checks the order of the keys, which `folders_of` preserves.
    EXPECT_EQ(got[0].dump(), R"({"path":"","kind":"Rust","repo":false,"markers":["Cargo.toml"]})");
}

TEST(WorkspaceFolders, DepthIgnoreRulesAndWhatIsListed) {
    Root root;
    root.folder(".git");
    root.file(".gitignore", "generated/\n");
    root.folder("a/b/c/d");
    root.file("a/b/c/package.json");    // depth 3: listed
    root.file("a/b/c/d/package.json");  // depth 4: never
    root.folder("a/plain");             // deep, no markers: not listed
    root.folder("generated/app");
    root.file("generated/app/package.json");
    root.folder("docs");  // a direct child is listed even without markers
    root.folder("svc/.git");
    auto got = folders_of(root.path);
    // Folders with a repository or markers come first: the root through its `.git`, then `a/b/c`
    // and `svc`. The bare direct children `a` and `docs` follow. `a/b` is neither a direct child
    // nor marked, so it is absent, and `generated/` is ignored.
    EXPECT_EQ(paths_of(got), (std::vector<std::string>{"", "a/b/c", "svc", "a", "docs"}));
}

TEST(WorkspaceFolders, SortsKnownFirstThenByLowerCasePath) {
    Root root;
    root.folder("web/.git");
    root.folder("api");
    root.file("api/package.json");
    root.folder("Docs");
    root.folder("assets");
    root.folder("Émile");
    root.folder("zeta");
    // `api` has a marker and `web` a repository, so they lead. In the rest, `Docs` sorts as
    // `docs`, after `assets`; by raw bytes the capital would put it first. `É` starts with a byte
    // above `z` and comes last.
    EXPECT_EQ(paths_of(folders_of(root.path)),
              (std::vector<std::string>{"api", "web", "assets", "Docs", "zeta", "Émile"}));
}

TEST(WorkspaceFolders, ExaminesAtMostSixHundredWalkResults) {
    Root root;
    // Direct children are listed without markers, so each folder examined shows up in the reply
    // and its size measures the limit. Which folders make the cut is not checked.
    for (int i = 0; i < 700; ++i) root.folder("f" + std::to_string(i));
    // The root is one of the 600 results, and it has no markers.
    EXPECT_EQ(folders_of(root.path).size(), 599u);
}

TEST(WorkspaceFolders, RootFailures) {
    Root root;
    root.file("plain.txt");
    EXPECT_EQ(folders_of(root.at("plain.txt")).get<std::string>(), "ERR:Choose a project folder");
    std::string missing = folders_of(root.at("missing")).get<std::string>();
    EXPECT_TRUE(missing.starts_with("ERR:")) << missing;
    // A missing root must fail with a different message from a root that is a file. Its wording is
    // left open.
    EXPECT_NE(missing, "ERR:Choose a project folder");
}

TEST(WorkspaceFolders, OneFolderWithAndWithoutCreate) {
    Root root;
    root.folder("existing");
    root.folder("outside-target");
    // The target lies inside the workspace, so the refusal is for being a link and not for leading
    // outside.
    make_link(root.at("outside-target"), root.at("linked"));
    struct Case {
        std::string path;
        bool create;
        std::string reply;
    };
    // The rows share one root and run in order. An absolute path inside the root is accepted and
    // answered in relative form. `create` makes only the last folder, so `missing/parent` fails
    // for want of its parent, and an existing folder is an error rather than a success. The root
    // itself, given as an empty path, is refused.
    const std::vector<Case> cases = {
        {"fresh", true, R"({"path":"fresh","kind":null,"repo":false,"markers":[]})"},
        {"existing", false, R"({"path":"existing","kind":null,"repo":false,"markers":[]})"},
        {root.at("existing"), false, R"({"path":"existing","kind":null,"repo":false,"markers":[]})"},
        {"existing", true, "ERR:File exists (os error 17)"},
        {"missing/parent", true, "ERR:No such file or directory (os error 2)"},
        {"missing", false, "ERR:No such file or directory (os error 2)"},
        {"linked", false, "ERR:Choose a folder, not a symbolic link"},
        {"../elsewhere", true, "ERR:Choose a folder inside this workspace"},
        {".git", true, "ERR:Choose a folder inside this workspace"},
        {"", false, "ERR:Choose a folder inside this workspace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_command("workspace_folder", {{"root", root.path}, {"path", c.path}, {"create", c.create}}),
                  c.reply);
    }
    // The disk is checked as well as the replies: `fresh` was really made, and neither failed
    // request left `missing` behind.
    EXPECT_TRUE(is_dir(root.at("fresh")));
    EXPECT_FALSE(is_dir(root.at("missing")));
}

}  // namespace
}  // namespace brindlex
