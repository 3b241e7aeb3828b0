// Staging, unstaging and discarding against real repositories: the path check as a table,
// paths that reach git only as literal pathspecs, the Trash for discarded files, and requests
// that no longer match the repository changing nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include "git/changes.h"
#include "git/repo_paths.h"
#include "git/status.h"
#include "support/git_sandbox.h"

namespace brindlex {
namespace {

using test::call_command;
using test::exists_nofollow;
using test::GitSandbox;
using test::write_file;
using json = nlohmann::json;

// Apart from the path table, which calls check_repo_path directly, the tests here build a
// throwaway repository with GitSandbox, shape it with plain file writes and real git, and send one
// or more JSON requests through call_command. What counts is the state afterwards: short_status
// gives git's view of index and work tree, trashed lists the sandbox's trash folder, and file
// contents are read back from disk. Tests of refused requests take a status snapshot first and
// compare it after the last request, so the setup has to be finished before the snapshot.
TEST(GitRepoPath, RefusesEverythingOutsideTheRepositorysOwnFiles) {
    GitSandbox box;
    std::string dir = box.repo("r");
    std::string sub = box.repo("subsrc");
    box.git(dir, {"submodule", "add", "-q", sub, "sm"});
    std::filesystem::create_directories(dir + "/nested/inner");
    // Making nested a repository turns nested/inner/x.txt into another repository's file. Its
    // direct parent, inner, is a plain folder, so the check has to look further up than one level.
    box.git(dir + "/nested", {"init", "-q"});
    std::filesystem::create_directories(box / "elsewhere");
    // The link leads to a folder outside the repository. The entry "linked" itself may be named,
    // but "linked/x.txt" would go through it and end up in elsewhere.
    ASSERT_EQ(::symlink((box / "elsewhere").c_str(), (dir + "/linked").c_str()), 0);
    std::filesystem::create_directories(dir + "/folder");
    struct Case {
        std::string path;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"a.txt", nullptr},
        {"gone/deleted.txt", nullptr},
        {"folder//x.txt", nullptr},
        {"linked", nullptr},  // the link itself is a file entry
        {"-lead.txt", nullptr},
        {"../x", git::kChooseRepoFile},
        {"/etc/passwd", git::kChooseRepoFile},
        {".git/config", git::kChooseRepoFile},
        {"sub/.GIT/x", git::kChooseRepoFile},
        {"./a.txt", git::kChooseRepoFile},
        {"a/../b", git::kChooseRepoFile},
        {"", git::kChooseRepoFile},
        {"folder/", git::kChooseRepoFile},
        {std::string("a\0b", 3), git::kChooseRepoFile},
        {"bad\xEF\xBF\xBD.txt", git::kChooseRepoFile},
        {"linked/x.txt", git::kChooseRepoFile},
        {"nested/inner/x.txt", git::kChooseRepoFile},
        {"sm/a.txt", git::kChooseRepoFile},
        {"sm", git::kOpenNested},
        {"folder", git::kOpenNested},
    };
    for (const auto& c : cases) {
        auto checked = git::check_repo_path(dir, c.path);
        if (!c.refusal) {
            EXPECT_TRUE(checked.ok()) << c.path << ": " << checked.message();
        } else {
            ASSERT_FALSE(checked.ok()) << c.path;
            // The text is compared as well as the failure because there are two refusals:
            // "sm/a.txt" lies inside a submodule and gets kChooseRepoFile, while "sm" names the
            // submodule itself and gets kOpenNested.
            EXPECT_EQ(checked.message(), c.refusal) << c.path;
        }
    }
}

// git's own view of the index: "XY path" lines.
std::string short_status(const GitSandbox& box, const std::string& dir) {
    // With -z git prints names raw instead of quoting them, and -uall lists the files inside a new
    // folder rather than the folder alone.
    std::string out = box.git(dir, {"status", "--porcelain=v1", "-z", "-uall"});
    // A newline per field makes the output easy to compare, at a price: a name that contains a
    // newline spans two lines, and a rename puts its old path on a line of its own.
    std::replace(out.begin(), out.end(), '\0', '\n');
    return out;
}

TEST(GitStage, AllThenNothingAndHostileNamesReachGitLiterally) {
    GitSandbox box;
    std::string dir = box.repo("r");
    write_file(dir + "/a.txt", "changed\n");
    write_file(dir + "/-lead.txt", "l\n");
    write_file(dir + "/sp ace*.txt", "s\n");
    write_file(dir + "/new\nline.txt", "n\n");
    write_file(dir + "/?.txt", "q\n");
    // An empty path list asks for every change to be staged, here the edited a.txt and the four
    // new files.
    auto staged = call_command("git_stage", {{"cwd", dir}, {"paths", json::array()}});
    ASSERT_TRUE(staged.ok) << staged.text;
    EXPECT_EQ(staged.text, "null");
    auto after = git::read_git_status(dir);
    ASSERT_TRUE(after.ok());
    ASSERT_EQ(after->files.size(), 5u);
    // A blank second column means the work tree holds nothing beyond the index, so the file was
    // staged completely.
    for (const auto& f : after->files) EXPECT_EQ(f.y, ' ') << f.path;

    ASSERT_TRUE(call_command("git_unstage", {{"cwd", dir}, {"paths", json::array()}}).ok);
    after = git::read_git_status(dir);
    for (const auto& f : after->files) EXPECT_TRUE(f.x == '?' || (f.x == ' ' && f.y == 'M')) << f.path;

    // One literal name with "*" stages that file only, never "sp ace-anything".
    write_file(dir + "/sp aceX.txt", "other\n");
    // Read as a pattern, "sp ace*.txt" would also match "sp aceX.txt", and "-lead.txt" could be
    // taken for an option. Both files are untracked at this point, so an "A" below can come from
    // this request alone.
    ASSERT_TRUE(call_command("git_stage", {{"cwd", dir}, {"paths", {"sp ace*.txt", "-lead.txt"}}}).ok);
    std::string st = short_status(box, dir);
    EXPECT_NE(st.find("A  sp ace*.txt"), std::string::npos) << st;
    EXPECT_NE(st.find("A  -lead.txt"), std::string::npos) << st;
    EXPECT_NE(st.find("?? sp aceX.txt"), std::string::npos) << st;
}

TEST(GitStage, RequestsThatNoLongerMatchChangeNothing) {
    GitSandbox box;
    std::string dir = box.repo("r");
    write_file(dir + "/a.txt", "changed\n");
    box.git(dir, {"add", "a.txt"});
    std::string before = short_status(box, dir);
    struct Case {
        const char* command;
        // A braced string such as {"a.txt"} becomes a JSON array with one element, which is the
        // list form the command takes.
        json paths;
        std::string message;
    } cases[] = {
        {"git_stage", {"a.txt"}, git::kChangesMoved},  // only staged: nothing to stage
        {"git_stage", {"nothing.txt"}, git::kChangesMoved},
        {"git_unstage", {"other.txt"}, git::kChangesMoved},
        {"git_stage", {"../a.txt"}, git::kChangesMoved},
    };
    for (const auto& c : cases) {
        auto reply = call_command(c.command, {{"cwd", dir}, {"paths", c.paths}});
        EXPECT_FALSE(reply.ok) << c.command << " " << c.paths;
        EXPECT_EQ(reply.text, c.message) << c.command << " " << c.paths;
    }
    // One comparison after the loop covers the four refused requests, since a change made by one
    // of them would still show here.
    EXPECT_EQ(short_status(box, dir), before);
    std::filesystem::create_directories(dir + "/sub");
    // The working directory must be the top of the repository. From a folder below it even the
    // request to stage everything is turned away, so a caller cannot stage more than the folder it
    // has open.
    auto below = call_command("git_stage", {{"cwd", dir + "/sub"}, {"paths", json::array()}});
    EXPECT_EQ(below.text, git::kOpenRoot);
}

TEST(GitUnstage, OnABranchWithoutCommits) {
    GitSandbox box;
    std::string dir = box / "fresh";
    std::filesystem::create_directories(dir);
    box.git(dir, {"init", "-q"});
    write_file(dir + "/a.txt", "a\n");
    ASSERT_TRUE(call_command("git_stage", {{"cwd", dir}, {"paths", json::array()}}).ok);
    EXPECT_EQ(short_status(box, dir), "A  a.txt\n");
    // Before the first commit there is no HEAD to take the old index entry from, so unstaging has
    // to work without one. The file stays on disk and becomes untracked again.
    auto reply = call_command("git_unstage", {{"cwd", dir}, {"paths", {"a.txt"}}});
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(short_status(box, dir), "?? a.txt\n");
}

TEST(GitUnstage, AStagedRenameLeavesTheIndexOnBothSides) {
    GitSandbox box;
    std::string dir = box.repo("r");
    box.git(dir, {"mv", "a.txt", "b.txt"});
    // Git reports the rename under its new name, so the request names b.txt alone. The index entry
    // of a.txt has to come back too; otherwise its deletion would stay staged as "D " instead of
    // the " D" expected below.
    ASSERT_TRUE(call_command("git_unstage", {{"cwd", dir}, {"paths", {"b.txt"}}}).ok);
    std::string st = short_status(box, dir);
    EXPECT_NE(st.find(" D a.txt"), std::string::npos) << st;
    EXPECT_NE(st.find("?? b.txt"), std::string::npos) << st;
}

// "Commit all" with a file whose name is not UTF-8: that one is left out, the rest is staged.
TEST(GitStage, StagingEverythingLeavesOutNamesThatAreNotUtf8) {
    GitSandbox box;
    std::string dir = box.repo("r");
    write_file(dir + "/a.txt", "changed\n");
    write_file(dir + "/bad\xff.txt", "b\n");
    auto reply = call_command("git_stage", {{"cwd", dir}, {"paths", json::array()}});
    ASSERT_TRUE(reply.ok) << reply.text;
    // The raw output is kept here, NUL separators included, so the search below can match a whole
    // entry.
    std::string st = box.git(dir, {"status", "--porcelain=v1", "-z"});
    // The length 9 is three status characters, five for "a.txt" and the closing NUL. Without it
    // the string would end before the NUL and would also match a longer name that starts with
    // "a.txt".
    EXPECT_NE(st.find(std::string("M  a.txt\0", 9)), std::string::npos);
    EXPECT_NE(st.find("?? bad\xff.txt"), std::string::npos);
}

std::vector<std::string> trashed(const GitSandbox& box) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code the iterator comes back empty instead of throwing when the folder does
    // not exist, so a trash that was never used reads as an empty list.
    for (const auto& e : std::filesystem::directory_iterator(box.trash_files(), ec))
        names.push_back(e.path().filename());
    // Directory order is unspecified, and sorting lets callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(GitDiscard, RestoresTrackedAndMovesNewFilesToTheTrash) {
    GitSandbox box;
    std::string dir = box.repo("r");
    write_file(dir + "/b.txt", "b\n");
    write_file(dir + "/old.txt", "old\n");
    box.commit_all(dir, "more");
    write_file(dir + "/a.txt", "changed\n");
    box.git(dir, {"add", "a.txt"});
    // Now a.txt has one change in the index and a further one in the work tree. The discard must
    // drop both and return to the committed three lines, not to the staged version.
    write_file(dir + "/a.txt", "changed again\n");
    write_file(dir + "/-untracked.txt", "u\n");
    write_file(dir + "/staged-new.txt", "n\n");
    // This file is in the index but not in HEAD, so there is no committed version to restore. It
    // is sent as untracked, goes to the Trash and must leave the index as well.
    box.git(dir, {"add", "staged-new.txt"});
    std::filesystem::remove(dir + "/b.txt");
    // Discarding a staged rename has two halves: old.txt is restored from HEAD, and new.txt,
    // though sent as tracked, moves to the Trash.
    box.git(dir, {"mv", "old.txt", "new.txt"});
    write_file(dir + "/gone.txt", "g\n");
    // The interface saw gone.txt; it is deleted before the discard runs.
    auto reply = call_command("git_discard", {{"cwd", dir},
                                              {"tracked", {"a.txt", "b.txt", "new.txt"}},
                                              {"untracked", {"-untracked.txt", "staged-new.txt"}}});
    ASSERT_TRUE(reply.ok) << reply.text;
    // gone.txt was in neither list, so it is the one entry left. Any leftover of the rename or of
    // staged-new.txt in the index would add a line.
    EXPECT_EQ(short_status(box, dir), "?? gone.txt\n");
    EXPECT_EQ(test::read_file(dir + "/a.txt"), "one\ntwo\nthree\n");
    EXPECT_EQ(test::read_file(dir + "/b.txt"), "b\n");
    EXPECT_EQ(test::read_file(dir + "/old.txt"), "old\n");
    EXPECT_FALSE(exists_nofollow(dir + "/new.txt"));
    EXPECT_EQ(trashed(box), (std::vector<std::string>{"-untracked.txt", "new.txt", "staged-new.txt"}));

    std::filesystem::remove(dir + "/gone.txt");
    // The file is gone from the status by now, so a request that still names it fails.
    EXPECT_FALSE(
        call_command("git_discard", {{"cwd", dir}, {"tracked", json::array()}, {"untracked", {"gone.txt"}}}).ok);
    EXPECT_EQ(
        call_command("git_discard", {{"cwd", dir}, {"tracked", json::array()}, {"untracked", json::array()}}).text,
        "null");
}

TEST(GitDiscard, MismatchesRefuseBeforeAnythingChanges) {
    GitSandbox box;
    std::string dir = box.repo("r");
    write_file(dir + "/old.txt", "old\n");
    box.commit_all(dir, "more");
    write_file(dir + "/a.txt", "changed\n");
    write_file(dir + "/u.txt", "u\n");
    box.git(dir, {"mv", "old.txt", "new.txt"});
    // With old.txt back on disk, undoing the rename would overwrite "came back". The request for
    // new.txt must therefore be refused.
    write_file(dir + "/old.txt", "came back\n");
    std::string before = short_status(box, dir);
    struct Case {
        json tracked, untracked;
        const char* message;
    } cases[] = {
        {{"a.txt", "u.txt"}, json::array(), git::kFileListChanged},    // untracked sent as tracked
        {json::array(), {"a.txt"}, git::kFileListChanged},             // modified sent as untracked
        {{"a.txt", "new.txt"}, json::array(), git::kFileListChanged},  // the old path exists again
        {{"a.txt"}, {"never.txt"}, git::kFileListChanged},
        {{"a.txt", ".git/config"}, json::array(), git::kChooseRepoFile},
    };
    // Several rows pair a valid a.txt with an entry that does not fit. If files were handled one
    // at a time, a.txt would be restored before the bad entry was reached.
    for (const auto& c : cases) {
        auto reply = call_command("git_discard", {{"cwd", dir}, {"tracked", c.tracked}, {"untracked", c.untracked}});
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.text, c.message) << c.tracked << c.untracked;
    }
    EXPECT_EQ(short_status(box, dir), before);
    // The status letters stay the same whatever the edited text is, so the content is checked too.
    EXPECT_EQ(test::read_file(dir + "/a.txt"), "changed\n");
    EXPECT_TRUE(trashed(box).empty());
}

TEST(GitDiscard, HostileNamesGoToTheTrashAndANameThatIsNotUtf8IsRefused) {
    GitSandbox box;
    std::string dir = box.repo("r");
    for (const char* name : {"new\nline.txt", "+plus.txt", "-dash.txt", "sp ace.txt", "bad\xff.txt"})
        write_file(dir + "/" + name, "x\n");
    // JSON text must be UTF-8, so the raw byte FF cannot be sent. The request carries the
    // replacement character in its place, next to a valid name that must not be moved either.
    auto refused = call_command(
        "git_discard", {{"cwd", dir}, {"tracked", json::array()}, {"untracked", {"-dash.txt", "bad\xEF\xBF\xBD.txt"}}});
    EXPECT_EQ(refused.text, git::kChooseRepoFile);
    EXPECT_TRUE(trashed(box).empty());
    auto done = call_command("git_discard", {{"cwd", dir},
                                             {"tracked", json::array()},
                                             {"untracked", {"new\nline.txt", "+plus.txt", "-dash.txt", "sp ace.txt"}}});
    ASSERT_TRUE(done.ok) << done.text;
    EXPECT_EQ(trashed(box), (std::vector<std::string>{"+plus.txt", "-dash.txt", "new\nline.txt", "sp ace.txt"}));
    EXPECT_TRUE(exists_nofollow(dir + "/bad\xff.txt"));
    EXPECT_EQ(test::read_file(dir + "/a.txt"), "one\ntwo\nthree\n");
}

// A repository owned by another user: every changing command gets git's refusal.
TEST(GitStage, ARepositoryOwnedByAnotherUserIsRefused) {
    // Giving files to another user takes root, so without it the ownership mismatch cannot be set
    // up.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the repository to nobody";
    GitSandbox box;
    std::string dir = box.repo("theirs");
    write_file(dir + "/a.txt", "changed\n");
    ASSERT_EQ(test::run_process({"/bin/chown", "-R", "nobody", dir}).status, 0);
    // When git runs as root it also accepts a repository owned by the user named in SUDO_UID.
    // Without that variable the owner of the files alone decides.
    test::ScopedEnv sudo("SUDO_UID", std::nullopt);
    for (const char* command : {"git_stage", "git_unstage"}) {
        auto reply = call_command(command, {{"cwd", dir}, {"paths", json::array()}});
        EXPECT_NE(reply.text.find("detected dubious ownership"), std::string::npos) << command << ": " << reply.text;
    }
    auto discard = call_command("git_discard", {{"cwd", dir}, {"tracked", {"a.txt"}}, {"untracked", json::array()}});
    EXPECT_NE(discard.text.find("detected dubious ownership"), std::string::npos) << discard.text;
    EXPECT_EQ(test::read_file(dir + "/a.txt"), "changed\n");
}

TEST(GitDiscard, AConflictIsTakenFromHead) {
    GitSandbox box;
    std::string dir = box.repo("r");
    box.conflict(dir, "a.txt");
    auto reply = call_command("git_discard", {{"cwd", dir}, {"tracked", {"a.txt"}}, {"untracked", json::array()}});
    ASSERT_TRUE(reply.ok) << reply.text;
    // The expected text is HEAD's side alone, without conflict markers or lines from the other
    // branch.
    EXPECT_EQ(test::read_file(dir + "/a.txt"), "ours\n");
}

}  // namespace
}  // namespace brindlex
