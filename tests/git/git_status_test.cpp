// The repository state read behind git_status: the branch line and GitHub address rules as
// tables, then real repositories (empty clone, rename, conflict, submodule and nested
// repository, hostile names, linked worktree, stashes, a failing stash list, a hostile
// .git/config, another owner).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "git/status.h"
#include "support/git_sandbox.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

using git::GitStatus;
using test::GitSandbox;
using test::write_file;

// Feeds the head line of `git status` to the parser, one row at a time. A count too large for 64
// bits (99999999999999999999, where the limit is near 9.2e18) is expected as 0 rather than
// clamped. In "[ahead +4, ahead 5]" the signed number is not taken as a count, and the later part
// still gives 5.
TEST(GitStatusParse, BranchLines) {
    // The line is given as it stands after git's "## " marker. An empty branch or upstream means
    // the status must hold no value, which differs from an empty string.
    struct Case {
        const char* line;
        std::optional<std::string> branch, upstream;
        std::int64_t ahead, behind;
        bool detached, no_commits;
    } cases[] = {
        {"main...origin/main [ahead 2, behind 1]", "main", "origin/main", 2, 1, false, false},
        {"main...origin/main [gone]", "main", "origin/main", 0, 0, false, false},
        {"main", "main", std::nullopt, 0, 0, false, false},
        {"HEAD (no branch)", std::nullopt, std::nullopt, 0, 0, true, false},
        {"No commits yet on main", "main", std::nullopt, 0, 0, false, true},
        // A clone of an empty repository: the head after the words is read like any other.
        {"No commits yet on main...origin/main [gone]", "main", "origin/main", 0, 0, false, true},
        {"feature...origin/feature [behind 3]", "feature", "origin/feature", 0, 3, false, false},
        {"f...o/f [ahead 99999999999999999999]", "f", "o/f", 0, 0, false, false},
        {"f...o/f [ahead +4, ahead 5]", "f", "o/f", 5, 0, false, false},
    };
    for (const auto& c : cases) {
        // A fresh status for each row: the parser fills in a caller's object, so a reused one
        // could carry the last row's upstream or counts into a line that has none.
        GitStatus s;
        git::parse_branch_line(c.line, s);
        EXPECT_EQ(s.branch, c.branch) << c.line;
        EXPECT_EQ(s.upstream, c.upstream) << c.line;
        EXPECT_EQ(s.ahead, c.ahead) << c.line;
        EXPECT_EQ(s.behind, c.behind) << c.line;
        EXPECT_EQ(s.detached, c.detached) << c.line;
        EXPECT_EQ(s.no_commits, c.no_commits) << c.line;
    }
}

// An address gives "owner/name" for the ssh and http forms alike, after surrounding blanks, a
// closing slash and repeated ".git" endings are dropped. The host must match as a whole, so
// "github.com.evil.org" gives nothing, and so does a path with more than two parts, such as
// "acme/tool/tree/main".
TEST(GitStatusParse, GithubAddresses) {
    struct Case {
        const char* address;
        std::optional<std::string> repo;
    } cases[] = {
        {"git@github.com:acme/tool.git", "acme/tool"},
        {"https://github.com/acme/tool/", "acme/tool"},
        {"  https://github.com/acme/tool.git.git\n", "acme/tool"},
        {"ssh://git@github.com/acme/tool", "acme/tool"},
        {"http://github.com/acme/tool", "acme/tool"},
        {"https://github.com/acme/tool/tree/main", std::nullopt},
        {"https://gitlab.com/acme/tool.git", std::nullopt},
        {"https://github.com.evil.org/acme/tool", std::nullopt},
        {"/srv/git/tool.git", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(git::github_repo_from_remote(c.address), c.repo) << c.address;
}

// With -z a record ends at a NUL and its name is written raw. So just the first two tabs separate
// fields: "2, 0, tab<TAB>name" must keep the third tab as part of the name. Binary files have "-"
// in both count fields.
TEST(GitStatusParse, NumstatCountsBinaryAsZeroAndKeepsTabsInNames) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs; as a plain C string the input would end after "a.txt".
    // The literal is split before the 2 because "\02" would be read as a single octal escape.
    auto map = git::parse_numstat(
        "3\t1\ta.txt\0-\t-\tlogo.png\0"
        "2\t0\ttab\tname\0"s);
    EXPECT_EQ(map.at("a.txt"), std::make_pair(std::int64_t{3}, std::int64_t{1}));
    EXPECT_EQ(map.at("logo.png"), std::make_pair(std::int64_t{0}, std::int64_t{0}));
    EXPECT_EQ(map.at("tab\tname"), std::make_pair(std::int64_t{2}, std::int64_t{0}));
}

// Reads a status that is expected to succeed. A failure is recorded with EXPECT, since ASSERT
// cannot be used in a function that returns a value, and the default status returned then lets the
// caller go on without dereferencing an error.
GitStatus status_of(const std::string& folder) {
    auto s = git::read_git_status(folder);
    EXPECT_TRUE(s.ok()) << s.message();
    return s.ok() ? *s : GitStatus{};
}

// Finds a file by its exact path, or gives nullptr. The pointer goes into s.files, so the status
// must outlive it: keep the status in a local variable and do not pass a temporary whose entry is
// used later.
const git::GitFileChange* entry(const GitStatus& s, const std::string& path) {
    for (const auto& f : s.files)
        if (f.path == path) return &f;
    return nullptr;
}

TEST(GitStatusRead, NewRepositoryWithOneUntrackedFile) {
    GitSandbox box;
    std::string dir = box / "fresh";
    std::filesystem::create_directories(dir);
    box.git(dir, {"init", "-q", "-b", "trunk"});
    // The last line has no newline and still counts, which is why 3 lines are expected below from
    // two newlines.
    write_file(dir + "/a.txt", "1\n2\n3");
    auto s = status_of(dir);
    EXPECT_TRUE(s.is_repo);
    EXPECT_EQ(s.root, dir);
    EXPECT_TRUE(s.no_commits);
    EXPECT_EQ(s.branch, "trunk");
    EXPECT_EQ(s.upstream, std::nullopt);
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].path, "a.txt");
    EXPECT_EQ(s.files[0].x, '?');
    EXPECT_EQ(s.files[0].added, 3);
    EXPECT_FALSE(s.is_worktree);
    EXPECT_EQ(s.remote_url, std::nullopt);
    // The record's JSON keys in their order.
    auto j = git::to_json(s);
    // The default nlohmann object sorts its keys by name, and the list below is not in that order,
    // so to_json has to return an object that keeps insertion order. A new or moved field must be
    // changed here as well.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"isRepo", "root", "branch", "detached", "upstream", "ahead", "behind",
                                        "noCommits", "remoteUrl", "github", "files", "stashCount", "isWorktree"}));
}

// The branch has no commit yet, but the clone has already set its upstream, so both names must be
// read from the "No commits yet on main...origin/main [gone]" line. The remote is a local path: it
// is reported as the URL and gives no GitHub name.
TEST(GitStatusRead, CloneOfAnEmptyRepositoryKeepsItsUpstream) {
    GitSandbox box;
    std::string bare = box / "empty.git";
    box.git(box.home(), {"init", "-q", "--bare", "-b", "main", bare});
    box.git(box.home(), {"clone", "-q", bare, box / "clone"});
    auto s = status_of(box / "clone");
    EXPECT_TRUE(s.no_commits);
    EXPECT_EQ(s.branch, "main");
    EXPECT_EQ(s.upstream, "origin/main");
    EXPECT_EQ(s.remote_url, bare);
    EXPECT_EQ(s.github, std::nullopt);
}

// Puts the awkward kinds of entry into one work tree, so that a record misread by the parser would
// also shift those after it. The order of the setup matters: the conflict leaves unmerged paths in
// the index, and git refuses to commit while they remain, so the files are committed first.
TEST(GitStatusRead, RenameConflictSubmoduleNestedAndHostileNames) {
    GitSandbox box;
    std::string sub = box.repo("subsrc");
    std::string dir = box.repo("work");
    write_file(dir + "/old.txt", "x\ny\n");
    write_file(dir + "/conf.txt", "base\n");
    write_file(dir + "/sp ace.txt", "s\n");
    box.commit_all(dir, "files");
    box.conflict(dir, "conf.txt");
    // The move is staged with its content unchanged, so git pairs the two names as a rename and
    // puts the R in the index column, x.
    box.git(dir, {"mv", "old.txt", "new.txt"});
    box.git(dir, {"submodule", "add", "-q", sub, "sm"});
    write_file(dir + "/sm/a.txt", "changed\n");
    // Edited after the commit and not staged: the one extra line must appear in added, under a
    // name with a space that is neither quoted nor cut.
    write_file(dir + "/sp ace.txt", "s\nmore\n");
    write_file(dir + "/-lead.txt", "l\n");
    write_file(dir + "/new\nline.txt", "n\n");
    write_file(dir + "/bad\xff.txt", "b\n");
    std::filesystem::create_directories(dir + "/nested");
    box.git(dir + "/nested", {"init", "-q"});

    auto s = status_of(dir);
    auto rename = entry(s, "new.txt");
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->x, 'R');
    EXPECT_EQ(rename->orig_path, "old.txt");
    EXPECT_EQ(entry(s, "old.txt"), nullptr);  // the record after a rename is its old path
    ASSERT_NE(entry(s, "conf.txt"), nullptr);
    EXPECT_EQ(entry(s, "conf.txt")->x, 'U');
    EXPECT_EQ(entry(s, "conf.txt")->y, 'U');
    ASSERT_NE(entry(s, "sm"), nullptr);
    EXPECT_EQ(entry(s, "sm")->x, 'A');
    ASSERT_NE(entry(s, "sp ace.txt"), nullptr);
    EXPECT_EQ(entry(s, "sp ace.txt")->added, 1);
    ASSERT_NE(entry(s, "-lead.txt"), nullptr);
    EXPECT_EQ(entry(s, "-lead.txt")->added, 1);
    ASSERT_NE(entry(s, "new\nline.txt"), nullptr);
    EXPECT_EQ(entry(s, "new\nline.txt")->added, 1);
    // A name that is not UTF-8 arrives with U+FFFD and counts no lines.
    ASSERT_NE(entry(s, "bad\xEF\xBF\xBD.txt"), nullptr);
    // The file holds one line, but the name with the replacement character no longer matches a
    // name on disk, so 0 is expected.
    EXPECT_EQ(entry(s, "bad\xEF\xBF\xBD.txt")->added, 0);
    // git lists an untracked nested repository as a folder, with a closing slash, and does not
    // look inside. The status is expected to leave that entry out.
    EXPECT_EQ(entry(s, "nested/"), nullptr);
}

TEST(GitStatusRead, UntrackedLineCountsSkipLinksLargeAndBinaryFiles) {
    GitSandbox box;
    std::string dir = box.repo("r");
    write_file(dir + "/empty.txt", "");
    write_file(dir + "/big.txt", std::string(2'000'000, 'a'));
    write_file(dir + "/bin.dat", "\xff\xfe\n");
    ASSERT_EQ(::symlink("a.txt", (dir + "/link").c_str()), 0);
    write_file(dir + "/deep/er/f.txt", "1\n2\n");
    auto s = status_of(dir);
    for (const char* name : {"empty.txt", "big.txt", "bin.dat", "link"}) {
        ASSERT_NE(entry(s, name), nullptr) << name;
        EXPECT_EQ(entry(s, name)->added, 0) << name;
    }
    // Found under its full path, so an untracked folder must be listed file by file and not
    // shortened to "deep/".
    ASSERT_NE(entry(s, "deep/er/f.txt"), nullptr);
    EXPECT_EQ(entry(s, "deep/er/f.txt")->added, 2);
    // A file swapped for a FIFO after git listed it: no lines, and no wait for a writer.
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
    // Opening a FIFO for reading normally waits until something opens it for writing, so a plain
    // open here would hang the test instead of failing it.
    EXPECT_EQ(git::untracked_line_count(dir + "/fifo"), 0);
    EXPECT_EQ(git::untracked_line_count(dir + "/link"), 0);
    EXPECT_EQ(git::untracked_line_count(dir + "/deep/er/f.txt"), 2);
}

// Two comparisons are kept apart. Index against HEAD: TWO replaces two and four is new, so 2 added
// and 1 removed. Work tree against index: five and six, so 2 added and 0 removed. Comparing the
// work tree with HEAD would give 4 and 1 instead.
TEST(GitStatusRead, LineCountsOfWorkTreeAndIndex) {
    GitSandbox box;
    std::string dir = box.repo("r");
    write_file(dir + "/a.txt", "one\nTWO\nthree\nfour\n");
    box.git(dir, {"add", "a.txt"});
    write_file(dir + "/a.txt", "one\nTWO\nthree\nfour\nfive\nsix\n");
    auto s = status_of(dir);
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].x, 'M');
    EXPECT_EQ(s.files[0].y, 'M');
    EXPECT_EQ(s.files[0].staged_added, 2);
    EXPECT_EQ(s.files[0].staged_removed, 1);
    EXPECT_EQ(s.files[0].added, 2);
    EXPECT_EQ(s.files[0].removed, 0);
}

TEST(GitStatusRead, SubfolderOutsideDetachedWorktreeStashesAndRemotes) {
    GitSandbox box;
    std::string dir = box.repo("r");
    std::filesystem::create_directories(dir + "/sub");
    auto below = status_of(dir + "/sub");
    // Below the top folder the answer is "not a repository" but with the root filled in. That
    // tells this case from a folder outside any repository, which has no root, and from a missing
    // folder, which is an error.
    EXPECT_FALSE(below.is_repo);
    EXPECT_EQ(below.root, dir);
    std::filesystem::create_directories(box / "plain");
    auto outside = status_of(box / "plain");
    EXPECT_FALSE(outside.is_repo);
    EXPECT_EQ(outside.root, std::nullopt);
    EXPECT_FALSE(git::read_git_status(box / "missing").ok());

    // A stash puts a.txt back to its committed content, so the next write is a new change to save.
    // Without a change git would add no stash and the count would fall short of 5.
    for (int i = 0; i < 5; ++i) {
        write_file(dir + "/a.txt", "stash " + std::to_string(i) + "\n");
        box.git(dir, {"stash", "-q"});
    }
    box.git(dir, {"remote", "add", "origin", "git@github.com:acme/tool.git"});
    box.git(dir, {"worktree", "add", "-q", "-b", "wt", box / "linked"});
    auto main_tree = status_of(dir);
    EXPECT_EQ(main_tree.stash_count, 5);
    EXPECT_EQ(main_tree.github, "acme/tool");
    // Having a linked worktree does not make the main one count as linked; the flag is about the
    // folder that was asked for.
    EXPECT_FALSE(main_tree.is_worktree);
    auto linked = status_of(box / "linked");
    EXPECT_TRUE(linked.is_worktree);
    EXPECT_EQ(linked.branch, "wt");

    box.git(dir, {"switch", "-q", "--detach", "HEAD"});
    auto detached = status_of(dir);
    EXPECT_TRUE(detached.detached);
    // A detached head has no branch name at all, not the word HEAD.
    EXPECT_EQ(detached.branch, std::nullopt);
}

// A stash ref that names no object: `git stash list` fails, and the status, the line counts,
// the remote and the worktree check are still answered, with no stashes.
TEST(GitStatusRead, AFailingStashListStillAnswersTheStatus) {
    GitSandbox box;
    std::string dir = box.repo("r");
    box.git(dir, {"remote", "add", "origin", "https://github.com/acme/tool.git"});
    write_file(dir + "/a.txt", "one\ntwo\nthree\nfour\n");
    write_file(dir + "/b.txt", "new\n");
    // Forty hex digits make a well-formed object name, so the ref can be read, but no such object
    // exists in the repository.
    write_file(dir + "/.git/refs/stash", std::string(40, '1') + "\n");
    // Checks the setup itself: if git could list this stash, the zero count below would say
    // nothing about how a failure is handled.
    ASSERT_NE(box.git_try(dir, {"stash", "list"}).status, 0);

    auto s = status_of(dir);
    EXPECT_TRUE(s.is_repo);
    EXPECT_EQ(s.branch, "main");
    EXPECT_EQ(s.stash_count, 0);
    EXPECT_EQ(s.github, "acme/tool");
    EXPECT_FALSE(s.is_worktree);
    ASSERT_EQ(s.files.size(), 2u);
    // Read by position: git lists changed tracked files before untracked ones, so a.txt comes
    // first.
    EXPECT_EQ(s.files[0].path, "a.txt");
    EXPECT_EQ(s.files[0].added, 1);
    EXPECT_EQ(s.files[1].path, "b.txt");
    EXPECT_EQ(s.files[1].x, '?');
    EXPECT_EQ(s.files[1].added, 1);
}

// The worktree walk in parts: for names that share a prefix and names that do not, with the
// characters a glob gives meaning to, a name that is the prefix itself, a folder below it and
// deleted names inside and outside the prefix, the parts together list what one walk lists,
// each path once.
TEST(GitStatusRead, TheWorktreeWalkInPartsListsWhatOneWalkLists) {
    GitSandbox box;
    // The paths are committed and then changed; the deleted ones are removed from disk afterwards.
    // If zz.txt is deleted it must be the last in its list, because the expected count looks at
    // the last entry.
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::vector<std::string> deleted;
    } cases[] = {
        {"a shared prefix",
         {"d", "d0/a.txt", "d1x/b.txt", "d]/c.txt", "d*/e.txt", "d\\/f.txt", "d[a]/g.txt", "d-", "d!/h.txt",
          "d\xc3\xa9/i.txt", "d\t/j.txt", "d9/k.txt", "d?/deep/er/l.txt"},
         {"d9/k.txt", "zz.txt"}},
        {"no shared prefix", {"a/1.txt", "b.txt", "[x]/2.txt", "*.txt", "~/3.txt", "\xe2\x82\xac.txt"}, {"b.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = box / (std::string("r-") + (c.paths[0] == "d" ? "prefix" : "plain"));
        std::filesystem::create_directories(dir);
        box.git(dir, {"init", "-q", "-b", "main"});
        for (const auto& path : c.paths) write_file(dir + "/" + path, "one\ntwo\n");
        // Present in both repositories and left unchanged, so it appears in the diff just where
        // the case deletes it. There it is a name outside the shared prefix "d".
        write_file(dir + "/zz.txt", "z\n");
        box.commit_all(dir, "files");
        for (const auto& path : c.paths) write_file(dir + "/" + path, "one\nTWO\nthree\n");
        for (const auto& path : c.deleted) std::filesystem::remove(dir + "/" + path);

        // Read after the deletions, so zz.txt and b.txt are missing from the names although git
        // still tracks them, and the parts must cover them all the same. The folder d9 stays,
        // empty, and .git is among the names too.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // Renames are off because pairing needs both the old and the new path, and a part may hold
        // just one of them; a rename also has another record form under -z.
        auto one = git::parse_numstat(box.git(dir, {"diff", "--numstat", "-z", "--no-renames"}));
        // A deleted path is still one record, so removing one of the listed paths changes nothing.
        // zz.txt adds one: 13 + 1 = 14 records with the shared prefix, 6 without.
        ASSERT_EQ(one.size(), c.paths.size() + (c.deleted.back() == "zz.txt" ? 1 : 0));
        for (std::size_t parts : {2, 3, 4, 7}) {
            auto specs = git::worktree_walk_pathspecs(names, parts);
            ASSERT_GE(specs.size(), 2u) << parts;
            // One set more than asked for is accepted, so 2 parts may give 2 or 3 sets.
            EXPECT_LE(specs.size(), parts + 1);
            git::Numstat together;
            std::size_t listed = 0;
            for (const auto& pathspecs : specs) {
                // The "--" makes git take what follows as pathspecs, not as options or revisions.
                std::vector<std::string> args{"diff", "--numstat", "-z", "--no-renames", "--"};
                args.insert(args.end(), pathspecs.begin(), pathspecs.end());
                auto part = git::parse_numstat(box.git(dir, args));
                // Added up before the merge, which moves entries out of part. The merge also drops
                // a path that is already there, so the map alone would hide one listed by two
                // parts; this sum reveals it.
                listed += part.size();
                together.merge(part);
            }
            EXPECT_EQ(together, one) << parts << " parts";
            EXPECT_EQ(listed, one.size()) << parts << " parts: a path was listed twice";
        }
    }
    // A single name cannot be divided, and the answer is then no sets at all, not one set.
    EXPECT_TRUE(git::worktree_walk_pathspecs({"only"}, 4).empty());
}

// An index large enough to be walked in parts: the line counts are those of the changed files,
// the untracked one counted from its file.
TEST(GitStatusRead, ALargeIndexGivesTheCountsOfEveryChangedFile) {
    // 130 folders of 110 files give 14,300 index entries, about 74 bytes each being enough to pass
    // the 1 MiB checked below.
    GitSandbox box;
    std::string dir = box.repo("big");
    for (int folder = 0; folder < 130; ++folder)
        for (int file = 0; file < 110; ++file)
            write_file(dir + "/f" + std::to_string(folder) + "/" + std::to_string(file) + ".txt", "x\n");
    box.commit_all(dir, "many");
    ASSERT_GE(std::filesystem::file_size(dir + "/.git/index"), std::uintmax_t{1} << 20);
    std::vector<std::string> changed;
    // Takes folders 0, 7, ... 126, so 19 files. The remainder keeps the file number below 110:
    // folder 126 uses f126/16.txt.
    for (int folder = 0; folder < 130; folder += 7) {
        changed.push_back("f" + std::to_string(folder) + "/" + std::to_string(folder % 110) + ".txt");
        // The number of lines differs from file to file, so counts given to the wrong path are
        // noticed. Folder 14 is entry 2: its "x" is replaced by 3 empty lines, hence 3 added and 1
        // removed, matching i + 1 below.
        write_file(dir + "/" + changed.back(), std::string(folder / 7 + 1, '\n'));
    }
    write_file(dir + "/a.txt", "one\n");
    write_file(dir + "/new.txt", "1\n2\n");
    auto s = status_of(dir);
    // The two more are a.txt, which is tracked, and new.txt, which is not.
    ASSERT_EQ(s.files.size(), changed.size() + 2);
    for (std::size_t i = 0; i < changed.size(); ++i) {
        auto f = entry(s, changed[i]);
        ASSERT_NE(f, nullptr) << changed[i];
        EXPECT_EQ(f->added, static_cast<std::int64_t>(i + 1)) << changed[i];
        EXPECT_EQ(f->removed, 1) << changed[i];
    }
    ASSERT_NE(entry(s, "a.txt"), nullptr);
    EXPECT_EQ(entry(s, "a.txt")->removed, 2);
    ASSERT_NE(entry(s, "new.txt"), nullptr);
    EXPECT_EQ(entry(s, "new.txt")->added, 2);
}

// A folder whose own .git/config names commands: the status read runs no fsmonitor hook (it
// would run on every poll) and never the external diff.
TEST(GitStatusRead, AHostileConfigRunsNoMonitorOrExternalDiff) {
    GitSandbox box;
    std::string dir = box.repo("r");
    std::string marker = box.hostile_config(dir);
    // Changed by writing the file directly. A git command run by the test from here on could start
    // the hook itself and leave the marker behind.
    write_file(dir + "/a.txt", "changed\n");
    auto s = status_of(dir);
    // Shows that the status was really read, so the missing marker does not come from a read that
    // stopped early.
    EXPECT_EQ(s.files.size(), 1u);
    EXPECT_FALSE(test::exists_nofollow(marker));
}

// A repository owned by another user: git refuses it, and the status says so instead of
// "not a repository" (git init there would change nothing).
TEST(GitStatusRead, ARepositoryOwnedByAnotherUserIsGitsRefusal) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the repository to nobody";
    GitSandbox box;
    std::string dir = box.repo("theirs");
    ASSERT_EQ(test::run_process({"/bin/chown", "-R", "nobody", dir}).status, 0);
    std::string marker = box / "marker";
    test::write_script(box / "hook", "echo ran >> '" + marker + "'");
    // Root may write their config; the hook must still not run.
    test::write_file(dir + "/.git/config",
                     test::read_file(dir + "/.git/config") + "[core]\n\tfsmonitor = " + box / "hook" + "\n");
    // When root runs git through sudo, git also accepts repositories owned by the user in
    // SUDO_UID. Clearing it keeps the refusal the same however the tests were started.
    test::ScopedEnv sudo("SUDO_UID", std::nullopt);
    // Called directly because status_of would record the expected refusal as a failure.
    auto s = git::read_git_status(dir);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find("detected dubious ownership"), std::string::npos) << s.message();
    // Trimming must change nothing: the message is to arrive without the newline that ends git's
    // error output.
    EXPECT_EQ(s.message(), std::string(trim_whitespace(s.message())));
    EXPECT_FALSE(test::exists_nofollow(marker));
}

}  // namespace
}  // namespace brindlex
