// The ignore-aware walker against the real programs: every entry's verdict in generated
// repositories equals `git check-ignore`; `.ignore` files, folders outside repositories, nested
// repositories, a parent `*` and the global excludes equal `rg --files --hidden --no-require-git`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <set>

#include "fs/ignore_rules.h"
#include "fs/walk_filters.h"
#include "fs/walker.h"
#include "support/fs_fixture.h"
#include "support/test_support.h"

namespace brindlex {
namespace {

using test::make_dir;
using test::write_file;
using Files = std::set<std::string>;

TEST(IgnoreGlob, MatchesAsGitignoreDescribes) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"*.log", "a.log", true},
        {"*.log", "dir/a.log", false},
        {"a?c", "abc", true},
        {"a?c", "a/c", false},
        {"**/x", "x", true},
        {"**/x", "a/b/x", true},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "ab", false},
        {"a/**", "a/x/y", true},
        {"a/**", "a", false},
        {"a**b", "axxb", true},
        {"a**b", "ax/b", false},
        {"[abc]x", "bx", true},
        {"[!abc]x", "bx", false},
        {"[^abc]x", "dx", true},
        {"[a-c]x", "cx", true},
        {"[]]x", "]x", true},
        {"[[:digit:]]x", "7x", true},
        {"[[:digit:]]x", "ax", false},
        {"[a/]x", "/x", false},
        {"\\*x", "*x", true},
        {"\\*x", "ax", false},
        {"\\#a", "#a", true},
        {"[unclosed", "[unclosed", false},
        {"*", "", true},
        {"src/*.c", "src/a.c", true},
        {"src/*.c", "src/x/a.c", false},
        {"*/*.c", "src/a.c", true},
        {"f0.*", "f0.txt", true},
    };
    // The rows share this one expectation, so the pattern and text are printed to show which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(IgnoreFile, ParsesLinesAsGitignoreDescribes) {
    // The text opens with a byte order mark and ends its first two lines with CRLF. `*.log` hides
    // `a.log` only if the carriage return is not taken into the pattern. Unescaped spaces at the
    // end of `trail` are dropped, while the escaped one after `space` belongs to the name.
    IgnoreFile file = IgnoreFile::parse(
        "\xEF\xBB\xBF# comment\r\n*.log\r\n!keep.log\n\\#hash\n\\!bang\ntrail   \nspace\\ \ndocs/\n/top.txt\nsub/x\n");
    // A slash at the start or in the middle ties a pattern to the file's own folder: `/top.txt`
    // and `sub/x` do not reach into `a/`. The slash ending `docs/` does not tie it, so `a/docs` is
    // ignored, but it asks for a folder, so a plain file `docs` gets None.
    struct Case {
        const char* relative;
        bool dir;
        // None means that no pattern matched, which differs from Keep, where a `!` pattern
        // decided. `x/keep.log` matches both `*.log` and the later `!keep.log`, and the later line
        // wins.
        IgnoreVerdict verdict;
    } cases[] = {
        {"a.log", false, IgnoreVerdict::Ignore},   {"x/keep.log", false, IgnoreVerdict::Keep},
        {"#hash", false, IgnoreVerdict::Ignore},   {"!bang", false, IgnoreVerdict::Ignore},
        {"trail", false, IgnoreVerdict::Ignore},   {"space ", false, IgnoreVerdict::Ignore},
        {"space", false, IgnoreVerdict::None},     {"docs", false, IgnoreVerdict::None},
        {"a/docs", true, IgnoreVerdict::Ignore},   {"top.txt", false, IgnoreVerdict::Ignore},
        {"a/top.txt", false, IgnoreVerdict::None}, {"sub/x", false, IgnoreVerdict::Ignore},
        {"a/sub/x", false, IgnoreVerdict::None},   {"# comment", false, IgnoreVerdict::None},
    };
    for (const auto& c : cases) {
        std::string_view relative = c.relative;
        // `match` takes the last component beside the full relative path, so it is cut out here:
        // `x/keep.log` gives `keep.log`, and a path without a slash serves as both.
        auto slash = relative.rfind('/');
        auto name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
        EXPECT_EQ(file.match(relative, name, c.dir), c.verdict) << c.relative;
    }
}

// Every regular file the walker yields below the start, relative to it, `.git` left out.
Files walk(const std::string& start, bool parent_ignores = true) {
    WalkOptions options;
    options.parent_ignores = parent_ignores;
    // The start passes whatever it is called. Below it `.git` is refused, the counterpart of `-g
    // !.git` in `rg_files`; without this the two sets would differ in each repository.
    options.filter = [](const WalkEntry& e) { return e.depth == 0 || e.name != ".git"; };
    IgnoreWalker walker(start, options);
    Files out;
    // `next` returns null at the end of the walk. The offset drops the start and one slash: with
    // start `/t/repo`, `/t/repo/sub/a.txt` becomes `sub/a.txt`. The start must therefore be a
    // folder given without a closing slash, and since only files are cut, its own shorter path
    // never gets to `substr`.
    while (const WalkEntry* e = walker.next())
        if (e->type == EntryType::File) out.insert(std::string(e->path.substr(start.size() + 1)));
    return out;
}

// Splits text into a set, so order and duplicates do not count in comparisons. Empty pieces are
// dropped and a last piece without a separator is kept: `a\n\nb` gives `a` and `b`.
Files lines(const std::string& text, char separator = '\n') {
    Files out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(separator, i);
        if (end == std::string::npos) end = text.size();
        if (end > i) out.insert(text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

Files rg_files(const std::string& start) {
    // Running in the start folder makes rg print paths relative to it, the form `walk` returns.
    // `--hidden` lists dot files, and `--no-require-git` applies `.gitignore` outside repositories
    // too.
    auto result = test::run_process({"/usr/bin/rg", "--files", "--hidden", "--no-require-git", "-g", "!.git"}, start);
    // rg exits with 1 when it has nothing to list, which is the right result for `home/loose`
    // below, so only other codes fail.
    EXPECT_TRUE(result.status == 0 || result.status == 1) << result.err;
    return lines(result.out);
}

// A home of its own, so the user's git configuration and global excludes play no part.
struct CleanHome {
    // Members are initialised in the order they are declared, and each step needs the one before:
    // `home` is taken from `dir`, and `set_home` from `home`. Destruction runs in reverse, so the
    // environment guards go before the folder does.
    test::TempDir dir;
    std::string home = test::real(dir.path());
    test::ScopedEnv set_home{"HOME", home};
    // With this variable absent, git falls back to `.config/git/ignore` below HOME, which is the
    // new, empty folder.
    test::ScopedEnv no_xdg{"XDG_CONFIG_HOME", std::nullopt};
    test::ScopedEnv no_system{"GIT_CONFIG_NOSYSTEM", std::string("1")};
};

// A repository of random folders, files and `.gitignore` files drawn from patterns that use
// every feature of the format.
void generate_repository(const std::string& root, unsigned seed, Files& all) {
    // Entries are drawn with repeats and in random order. The order matters because a later line
    // overrides an earlier one: `doc/` followed by `!doc/` keeps the folder, the reverse hides it.
    static const char* kPatterns[] = {"*.log",      "!keep.log",   "/cache-*/",      "tmp/",
                                      "*.o",        "# a comment", "\\#hash.txt",    "f0.*",
                                      "gen/",       "*.json",      "!src/**/*.json", "/src/deep/*.md",
                                      "**/build-*", "a/**/z.txt",  "[ab]*.c",        "[!x]?.h",
                                      "doc/",       "!doc/",       "*.tmp   ",       "sp\\ ",
                                      "lib/**",     "**/deep",     "!*.md",          "*.md",
                                      "/f1.json",   "x*/",         "!tmp/keep.txt",  "z.txt",
                                      "\\!bang",    "*[0-9].txt"};
    static const char* kFiles[] = {"a.log", "keep.log", "x.o",   "#hash.txt", "f0.txt", "f1.json", "readme.md",
                                   "z.txt", "b1.c",     "c2.c",  "y1.h",      "xx.h",   "k.tmp",   "sp ",
                                   "!bang", "n3.txt",   "plain", ".env",      "a.md",   "keep.txt"};
    // No name here is also in `kFiles`, so a folder never collides with a file written earlier in
    // the same parent.
    static const char* kFolders[] = {"src", "deep", "gen", "tmp",     "cache-1", "doc",
                                     "a",   "b",    "lib", "build-x", "xo",      "mod"};
    // The standard fixes the output of `mt19937` for a given seed, and a plain remainder adds
    // nothing that varies between libraries, as a distribution would. A failing seed thus builds
    // the same repository again.
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // The lambda calls itself, so it needs a named `std::function` it can capture by reference.
    // `relative` is either empty or ends in a slash, so appending a name to it gives a path from
    // the root.
    std::function<void(const std::string&, const std::string&, int)> fill =
        [&](const std::string& folder, const std::string& relative, int depth) {
            std::string ignore;
            // The count, 0 to 4, is drawn once in the loop's initialiser; drawn in the condition,
            // it would change on each turn and alter the whole random sequence.
            for (std::size_t i = 0, n = pick(5); i < n; ++i)
                ignore += std::string(kPatterns[pick(std::size(kPatterns))]) + "\n";
            // The root gets a `.gitignore` even when no pattern was drawn, and deeper folders only
            // when there is something to write. The file is itself entered in `all`, because it
            // can be hidden like any other.
            if (!ignore.empty() || depth == 0) {
                write_file(folder + "/.gitignore", ignore);
                all.insert(relative + ".gitignore");
            }
            for (std::size_t i = 0, n = 4 + pick(8); i < n; ++i) {
                std::string name = kFiles[pick(std::size(kFiles))];
                // Of 4 to 11 draws some repeat. `insert` reports whether the path is new, so a
                // repeated name is written once and `all` holds exactly the files on disk.
                if (all.insert(relative + name).second) write_file(folder + "/" + name, "x");
            }
            // The root is depth 0, so files lie at most three folders down.
            if (depth >= 3) return;
            for (std::size_t i = 0, n = 2 + pick(3); i < n; ++i) {
                std::string name = kFolders[pick(std::size(kFolders))];
                struct stat st {};
                // A folder drawn twice is skipped. Filling it again could replace its `.gitignore`
                // and would mix two sets of files.
                if (::stat((folder + "/" + name).c_str(), &st) == 0) continue;
                make_dir(folder + "/" + name);
                fill(folder + "/" + name, relative + name + "/", depth + 1);
            }
        };
    fill(root, "", 0);
}

// For each seed a repository is generated, git judges every generated path, and the paths git
// leaves visible must equal the walk's result. The list of paths is fixed before `.git` and
// `.paths` appear, so neither is part of what git is asked.
TEST(IgnoreWalker, EachVerdictEqualsGitCheckIgnore) {
    CleanHome clean;
    std::size_t reincluded = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::TempDir dir;
        std::string root = test::real(dir.path());
        Files all;
        generate_repository(root, seed, all);
        auto init = test::run_process({"/usr/bin/git", "init", "-q", root});
        ASSERT_EQ(init.status, 0) << init.err;
        // This needs the folder that `git init` made. Odd seeds use an exclude file with a
        // negation, even seeds a single plain name, so both forms run beneath the generated
        // `.gitignore` files.
        write_file(root + "/.git/info/exclude", seed % 2 ? "*.c\n!b1.c\n" : "n3.txt\n");

        std::string list;
        // The NUL is appended as a character; a string literal `"\0"` would append nothing. It is
        // the separator that `-z` expects, and it leaves names with spaces or `#` as they are.
        for (const auto& path : all) list += path + '\0';
        write_file(root + "/.paths", list);
        // `-v` adds the deciding pattern, `-n` also reports paths that no pattern matched, and
        // `--no-index` judges by the rules alone. The shell is there for the redirection. Status 1
        // means that no path was ignored and is not an error.
        auto check =
            test::run_process({"/bin/sh", "-c", "git check-ignore --no-index -v -n -z --stdin < .paths"}, root);
        ASSERT_TRUE(check.status == 0 || check.status == 1) << check.err;
        // source, line, pattern, path, NUL after each.
        std::vector<std::string> fields;
        // `lines` cannot be used here, as it drops empty fields and merges equal ones. An
        // unmatched path gives three empty fields and then the path, and losing them would shift
        // all later records. With `-z` a NUL closes each field, the last included, so `find` has
        // one to stop at.
        std::size_t i = 0;
        while (i < check.out.size()) {
            std::size_t end = check.out.find('\0', i);
            fields.push_back(check.out.substr(i, end - i));
            i = end + 1;
        }
        // Records are read four fields at a time, so this check keeps the reads at `f + 2` and `f
        // + 3` inside the vector.
        ASSERT_EQ(fields.size() % 4, 0u);
        Files git_visible;
        for (std::size_t f = 0; f < fields.size(); f += 4) {
            const std::string& pattern = fields[f + 2];
            // A path is visible if no pattern matched or if the deciding one is a negation. The
            // escaped `\!bang` starts with a backslash, so it is rightly counted as hiding.
            if (pattern.empty() || pattern.front() == '!') git_visible.insert(fields[f + 3]);
            if (!pattern.empty() && pattern.front() == '!') ++reincluded;
        }
        // `.paths` was written after `all` was filled, so git was not asked about it, yet the walk
        // finds it. No pattern used here matches that name.
        git_visible.insert(".paths");
        ASSERT_EQ(fields.size() / 4, all.size());
        Files ours = walk(root);
        EXPECT_EQ(ours, git_visible);
        // Not vacuous: the rules hid much, and kept much.
        EXPECT_LT(ours.size(), all.size() * 9 / 10) << ours.size() << " of " << all.size();
        // With 100 generated files the two limits together allow 13 to 89 walked ones.
        EXPECT_GT(ours.size(), all.size() / 8) << ours.size() << " of " << all.size();
    }
    EXPECT_GT(reincluded, 10u);  // negations decided real verdicts
}

TEST(IgnoreWalker, DotIgnoreRepositoriesAndPrecedenceEqualRipgrep) {
    CleanHome clean;
    test::TempDir dir;
    std::string base = test::real(dir.path());
    auto files = [&](const std::string& root, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            // The root in front guarantees a slash, so `rfind` always finds one and the text
            // before it is the parent folder to make.
            std::string path = root + "/" + name;
            test::run_process({"/bin/mkdir", "-p", path.substr(0, path.rfind('/'))});
            write_file(path, "x");
        }
    };
    // A failed ASSERT returns from the function it stands in, which must return void. Here it
    // leaves only the lambda: the failure is recorded and the test goes on.
    auto git_init = [&](const std::string& root) {
        ASSERT_EQ(test::run_process({"/usr/bin/git", "init", "-q", root}).status, 0);
    };

    // Precedence by kind at any depth, inside a repository.
    std::string repo = base + "/repo";
    files(repo, {"x.txt", "z.txt", "y.md", "sub/a.txt", "sub/c.md", "sub/d.md", "sub/e.log", "keep/e.log"});
    git_init(repo);
    // This rule file is outranked by `.ignore` and outranks `.git/info/exclude`. `x.txt` is hidden
    // here but brought back by `.ignore`; `z.txt` is hidden by the exclude file but brought back
    // here. Nothing rescues `y.md`.
    write_file(repo + "/.gitignore", "x.txt\n*.md\n!z.txt\n");
    write_file(repo + "/.ignore", "!x.txt\n*.log\n");
    write_file(repo + "/.git/info/exclude", "z.txt\n");
    // `sub/c.md` is hidden by `*.md` one folder up and saved here, while its neighbour `sub/d.md`
    // stays hidden.
    write_file(repo + "/sub/.ignore", "!c.md\n");
    write_file(repo + "/keep/.gitignore", "!e.log\n");  // .ignore beats .gitignore even from above

    // Not a repository: .gitignore still counts, and so do the ones above the start.
    std::string plain = base + "/plain";
    files(plain, {"a.txt", "b.log", "inner/c.log", "inner/d.txt", "inner/deeper/e.txt"});
    write_file(plain + "/.gitignore", "*.log\n");
    // `inner/c.log` is saved from the `*.log` above, `b.log` is not, and `deeper/` takes `e.txt`
    // away along with its folder.
    write_file(plain + "/inner/.ignore", "!c.log\ndeeper/\n");

    // A nested repository starts afresh for .gitignore; .ignore crosses into it.
    std::string outer = base + "/outer";
    files(outer, {"a.log", "a.bak", "sub/a.log", "sub/b.bak", "sub/deep/c.log", "sub/deep/keep.txt"});
    git_init(outer);
    git_init(outer + "/sub");
    write_file(outer + "/.gitignore", "*.log\n");
    write_file(outer + "/.ignore", "*.bak\n");

    // A home whose .gitignore says "*": a repository below it keeps its files; a plain folder
    // below it shows nothing.
    std::string home = base + "/home";
    files(home, {"repo/src/a.txt", "repo/b.txt", "loose/src/a.txt"});
    write_file(home + "/.gitignore", "*\n");
    git_init(home + "/repo");

    // Several trees are walked both from the top and from a folder inside. Starting inside shows
    // that rule files above the start are found, and that the search for `.gitignore` ends at the
    // repository's own root.
    for (std::string start : {repo, repo + "/sub", repo + "/keep", plain, plain + "/inner", outer, outer + "/sub",
                              home + "/repo", home + "/repo/src", home + "/loose", home + "/loose/src"}) {
        EXPECT_EQ(walk(start), rg_files(start)) << start;
    }
    // The cases above must not be vacuous.
    EXPECT_EQ(walk(repo), (Files{".gitignore", ".ignore", "keep/.gitignore", "sub/.ignore", "sub/a.txt", "sub/c.md",
                                 "x.txt", "z.txt"}));
    // `a.log` and `deep/c.log` escape the outer `.gitignore`, but `b.bak` is still hidden by the
    // outer `.ignore`.
    EXPECT_EQ(walk(outer + "/sub"), (Files{"a.log", "deep/c.log", "deep/keep.txt"}));
    EXPECT_EQ(walk(home + "/repo"), (Files{"b.txt", "src/a.txt"}));
    EXPECT_TRUE(walk(home + "/loose").empty());
    // Without the files above the start, only those inside count.
    EXPECT_EQ(walk(home + "/loose", false), (Files{"src/a.txt"}));
}

TEST(IgnoreWalker, GlobalExcludesFromGitConfigOrTheXdgFile) {
    CleanHome clean;
    test::TempDir dir;
    std::string base = test::real(dir.path());
    std::string project = base + "/project";
    // `a.tmp` lies outside any repository made here and `nested/c.tmp` inside one, so each walk
    // below checks that the global excludes reach both places.
    for (const char* name : {"a.tmp", "b.txt", "nested/c.tmp", "nested/d.secret"}) {
        test::run_process({"/bin/mkdir", "-p", project + "/nested"});
        write_file(project + "/" + name, "x");
    }
    ASSERT_EQ(test::run_process({"/usr/bin/git", "init", "-q", project + "/nested"}).status, 0);

    {  // core.excludesFile with "~/", read through git's configuration.
        // Git expands `~/` from HOME, which `CleanHome` has pointed at its own folder.
        write_file(clean.home + "/.gitconfig", "[core]\n\texcludesFile = ~/my-ignore\n");
        write_file(clean.home + "/my-ignore", "*.tmp\n");
        EXPECT_EQ(global_excludes_path(), clean.home + "/my-ignore");
        EXPECT_EQ(walk(project), (Files{"b.txt", "nested/d.secret"}));
        EXPECT_EQ(walk(project), rg_files(project));
        ::unlink((clean.home + "/.gitconfig").c_str());
    }
    {  // No configuration: $XDG_CONFIG_HOME/git/ignore.
        // The `.gitconfig` is gone by now; its `core.excludesFile` would take precedence over this
        // location. `my-ignore` is still on disk but nothing names it, so the `.tmp` files show
        // again.
        std::string xdg = base + "/xdg";
        test::run_process({"/bin/mkdir", "-p", xdg + "/git"});
        write_file(xdg + "/git/ignore", "*.secret\n");
        // The guard lasts for this block only; the check after it needs the variable unset again.
        test::ScopedEnv set_xdg("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(global_excludes_path(), xdg + "/git/ignore");
        EXPECT_EQ(walk(project), (Files{"a.tmp", "b.txt", "nested/c.tmp"}));
        EXPECT_EQ(walk(project), rg_files(project));
    }
    // Neither: ~/.config/git/ignore.
    EXPECT_EQ(global_excludes_path(), clean.home + "/.config/git/ignore");
    // No file was made at that default path. It is still the path returned, and its absence hides
    // nothing, so all four files are listed.
    EXPECT_EQ(walk(project).size(), 4u);
}

TEST(IgnoreWalker, DepthLinksHiddenEntriesAndOneFilter) {
    CleanHome clean;
    test::TempDir dir;
    std::string root = test::real(dir.path());
    test::run_process({"/bin/mkdir", "-p", root + "/a/b/c", root + "/skip/inner", root + "/.hidden"});
    write_file(root + "/a/b/c/deep.txt", "x");
    write_file(root + "/a/top.txt", "x");
    write_file(root + "/skip/inner/f.txt", "x");
    write_file(root + "/.hidden/h.txt", "x");
    // The link leads to a folder that exists, so the walk could enter it; it must be yielded as a
    // link and not followed. The dangling one must be yielded too, though its target is missing.
    test::make_link(root + "/a", root + "/link-to-a");
    test::make_link("missing", root + "/dangling");
    write_file(root + "/unreadable-marker", "x");

    WalkOptions options;
    // The start is depth 0, so `a/b` at depth 2 is yielded but `a/b/c` is not even offered to the
    // filter.
    options.max_depth = 2;
    std::vector<std::string> seen;
    std::mutex seen_lock;  // the filter may run on the walker's threads
    options.filter = [&](const WalkEntry& e) {
        std::lock_guard<std::mutex> guard(seen_lock);
        seen.push_back(std::string(e.path));
        return e.name != "skip";
    };
    // Declared after `seen` and `seen_lock`, the walker is destroyed before them, which matters
    // because the filter holds references to both.
    IgnoreWalker walker(root, options);
    Files yielded;
    while (const WalkEntry* e = walker.next()) {
        std::string type = e->type == EntryType::Folder ? "d" : e->type == EntryType::Link ? "l" : "f";
        // The start's own path is one character shorter than the offset, and `substr` would throw.
        // The minimum cuts it to an empty string, which gives the `:d` entry.
        yielded.insert(std::string(e->path.substr(std::min(e->path.size(), root.size() + 1))) + ":" + type);
    }
    EXPECT_EQ(yielded, (Files{":d", "a:d", "a/b:d", "a/top.txt:f", ".hidden:d", ".hidden/h.txt:f", "link-to-a:l",
                              "dangling:l", "unreadable-marker:f"}));
    // The filter saw "skip" and kept the walk out of it; nothing below depth 2 was looked at.
    EXPECT_NE(std::find(seen.begin(), seen.end(), root + "/skip"), seen.end());
    for (const auto& path : seen) {
        EXPECT_EQ(path.find("/skip/"), std::string::npos) << path;
        EXPECT_EQ(path.find("/a/b/"), std::string::npos) << path;
        EXPECT_EQ(path.find("link-to-a/"), std::string::npos) << path;
    }
}

TEST(WalkFilters, TheDeploymentWalkYieldsFoldersOnlyAndSkipsHiddenAndBuildFolders) {
    CleanHome clean;
    test::TempDir dir;
    std::string root = test::real(dir.path());
    // The byte FF never occurs in UTF-8, so the last folder has a name that is not valid text. It
    // must be left out like `node_modules`, `.github` and `build`.
    for (const char* folder : {"web/src", "node_modules/pkg", ".github/workflows", "api", "build/out", "bad\xFFname"})
        test::run_process({"/bin/mkdir", "-p", root + "/" + folder});
    write_file(root + "/web/package.json", "{}");
    write_file(root + "/.env", "x");
    // The target is a folder that is itself yielded, so the missing `web-link` shows that a link
    // does not pass as a folder.
    test::make_link(root + "/web", root + "/web-link");
    WalkOptions options;
    options.filter = deploy_walk_filter;
    IgnoreWalker walker(root, options);
    Files yielded;
    // Leaving out depth 0 drops the start and also keeps the offset within the path, so no minimum
    // is needed here.
    while (const WalkEntry* e = walker.next())
        if (e->depth > 0) yielded.insert(std::string(e->path.substr(root.size() + 1)));
    EXPECT_EQ(yielded, (Files{"api", "web", "web/src"}));
}

}  // namespace
}  // namespace brindlex
