// Diffs, commit view, log, commit, push, branches, branch summary, stash, init, fetch, pull,
// clone and worktrees against real repositories and bare remotes by path and file://, with
// the hostile remotes that turned text into options: outcomes are checked, not arguments.
#include <gtest/gtest.h>

#include "git/branches.h"
#include "git/history.h"
#include "git/text.h"
#include "support/git_sandbox.h"

namespace brindlex {
namespace {

using test::call_command;
using test::exists_nofollow;
using test::GitSandbox;
using test::write_file;
using json = nlohmann::json;

// Apart from the test of cut_summary_diff, the tests here set up repositories and local remotes
// with real git, run commands through call_command, and then ask git or the disk what changed.
// Names that ordinary git commands refuse are planted with update-ref and symbolic-ref, which
// accept them. Order matters in the remote tests: a copy or clone must exist before the commit it
// is supposed to lack, and a snapshot of refs comes after the setup. The helper below packs a
// git_diff request, where a null path stands for the whole tree.
json diff_args(const std::string& dir, json path, bool staged, bool untracked) {
    return {{"cwd", dir}, {"path", path}, {"staged", staged}, {"untracked", untracked}};
}

TEST(GitDiff, WorkTreeIndexUntrackedAndRefusals) {
    GitSandbox box;
    std::string dir = box.repo("r");
    write_file(dir + "/a.txt", "one\nTWO\nthree\n");
    box.git(dir, {"add", "a.txt"});
    // The file now exists in three versions: HEAD has "two", the index has "TWO", and the work
    // tree adds "four". Each diff below can show just one of the two steps.
    write_file(dir + "/a.txt", "one\nTWO\nthree\nfour\n");
    write_file(dir + "/notes/-todo*.md", "x\ny\n");
    auto work = call_command("git_diff", diff_args(dir, "a.txt", false, false));
    ASSERT_TRUE(work.ok) << work.text;
    EXPECT_NE(work.text.find("+four"), std::string::npos);
    // The work tree is compared with the index, where "TWO" is already present, so that line is
    // context and not an addition.
    EXPECT_EQ(work.text.find("+TWO"), std::string::npos);
    auto index = call_command("git_diff", diff_args(dir, "a.txt", true, false));
    EXPECT_NE(index.text.find("+TWO"), std::string::npos);
    EXPECT_EQ(index.text.find("+four"), std::string::npos);
    auto whole = call_command("git_diff", diff_args(dir, nullptr, false, false));
    EXPECT_NE(whole.text.find("+four"), std::string::npos);
    // An untracked file has no older version, so its two lines both show as added. The name starts
    // with a dash and holds a "*", and must still be taken as this one file.
    auto fresh = call_command("git_diff", diff_args(dir, "notes/-todo*.md", false, true));
    ASSERT_TRUE(fresh.ok) << fresh.text;
    EXPECT_NE(fresh.text.find("+x\n+y\n"), std::string::npos) << fresh.text;

    // A null path means the whole tree for tracked changes, but an untracked diff needs one
    // particular file.
    EXPECT_EQ(call_command("git_diff", diff_args(dir, nullptr, false, true)).text, "Choose a file");
    EXPECT_EQ(call_command("git_diff", diff_args(dir, "../outside.txt", false, false)).text,
              "Choose a file in this repository");
    auto missing = call_command("git_diff", diff_args(dir, "nope.txt", false, true));
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.text.find("nope.txt"), std::string::npos) << missing.text;
}

TEST(GitDiff, AHostileConfigRunsNoMonitorOrExternalDiff) {
    GitSandbox box;
    std::string dir = box.repo("r");
    std::string marker = box.hostile_config(dir);
    box.git(dir, {"switch", "-q", "-c", "feature"});
    write_file(dir + "/a.txt", "changed\n");
    box.commit_all(dir, "second");
    write_file(dir + "/a.txt", "changed again\n");
    // The git calls of the setup run under the same config and may have left the marker. Removing
    // it here ties a later marker to the commands under test.
    std::filesystem::remove(marker);
    for (const json& args : {diff_args(dir, "a.txt", false, false), diff_args(dir, nullptr, false, false)})
        EXPECT_NE(call_command("git_diff", args).text.find("+changed again"), std::string::npos);
    EXPECT_TRUE(call_command("git_show", {{"cwd", dir}, {"sha", "HEAD"}}).ok);
    EXPECT_TRUE(call_command("git_log", {{"cwd", dir}}).ok);
    EXPECT_TRUE(call_command("git_branches", {{"cwd", dir}}).ok);
    auto summary = call_command("git_branch_summary", {{"cwd", dir}}).json();
    EXPECT_NE(summary["diff"].get<std::string>().find("+changed"), std::string::npos) << summary;
    // This one check covers the five commands above it: diff, show, log, branches and branch
    // summary.
    EXPECT_FALSE(exists_nofollow(marker)) << test::read_file(marker);
}

TEST(GitShow, HeaderSeparatorPatchAndARevisionThatLooksLikeAnOption) {
    GitSandbox box;
    std::string dir = box.repo("r");
    write_file(dir + "/a.txt", "changed\n");
    box.git(dir, {"commit", "-q", "-am", "Subject line\n\nBody text"});
    auto shown = call_command("git_show", {{"cwd", dir}, {"sha", "HEAD"}});
    ASSERT_TRUE(shown.ok) << shown.text;
    // The marker on a line of its own separates the header from the patch, so a caller can split
    // the reply at its first occurrence.
    auto cut = shown.text.find("\n---BRINDLEX---\n");
    ASSERT_NE(cut, std::string::npos);
    std::string head = shown.text.substr(0, cut);
    EXPECT_NE(head.find("Test User <test@example.com>\n"), std::string::npos);
    // The blank line before the subject ends the author part, and the next one separates subject
    // and body as in the commit itself.
    EXPECT_NE(head.find("\n\nSubject line\n\nBody text"), std::string::npos) << head;
    EXPECT_NE(shown.text.substr(cut).find("+changed"), std::string::npos);
    // Taken as an option, this would make git write the patch to a file. A failed reply alone
    // would not rule that out, so the file is looked for as well.
    auto option = call_command("git_show", {{"cwd", dir}, {"sha", "--output=" + box / "written"}});
    EXPECT_FALSE(option.ok);
    EXPECT_FALSE(exists_nofollow(box / "written"));
}

TEST(GitLog, LimitsRefsAndWhatHasReachedARemote) {
    GitSandbox box;
    std::string dir = box.repo("r");
    for (int i = 0; i < 3; ++i) {
        write_file(dir + "/a.txt", std::to_string(i));
        box.commit_all(dir, "c" + std::to_string(i));
    }
    // The repository holds four commits here, the initial one and c0 to c2. A limit of 2 returns
    // the newest two, c2 first.
    auto no_remote = call_command("git_log", {{"cwd", dir}, {"limit", 2}}).json();
    ASSERT_EQ(no_remote.size(), 2u);
    EXPECT_EQ(no_remote[0]["subject"], "c2");
    // Without a remote nothing can have been pushed, so the flag is false rather than missing.
    EXPECT_EQ(no_remote[0]["pushed"], false);
    EXPECT_NE(no_remote[0]["refs"].get<std::string>().find("HEAD -> main"), std::string::npos);
    EXPECT_EQ(no_remote[1]["refs"], "");
    std::string bare = box.bare_from(dir, "origin.git");
    box.git(dir, {"remote", "add", "origin", bare});
    // The fetch creates origin/main at c2. The commit that follows exists locally alone, which
    // gives the log one unpushed entry above pushed ones.
    box.git(dir, {"fetch", "-q", "origin"});
    write_file(dir + "/a.txt", "local");
    box.commit_all(dir, "local");
    auto log = call_command("git_log", {{"cwd", dir}, {"limit", nullptr}}).json();
    // A null limit falls back to a default that leaves room for all five: the initial commit, c0,
    // c1, c2 and "local".
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0]["pushed"], false);
    EXPECT_EQ(log[1]["pushed"], true);
    // The plain json type sorts its keys, so the order in which the command wrote them can be seen
    // only with ordered_json.
    auto ordered = nlohmann::ordered_json::parse(call_command("git_log", {{"cwd", dir}, {"limit", 1}}).text);
    std::vector<std::string> keys;
    for (auto it = ordered[0].begin(); it != ordered[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"sha", "short", "author", "date", "subject", "refs", "pushed"}));

    std::string empty = box / "empty";
    std::filesystem::create_directories(empty);
    box.git(empty, {"init", "-q"});
    // On a branch without commits git log itself fails, and the command passes that on instead of
    // answering with an empty list.
    EXPECT_FALSE(call_command("git_log", {{"cwd", empty}}).ok);
}

TEST(GitCommit, MessagesThatLookLikeOptionsAreMessages) {
    GitSandbox box;
    std::string dir = box.repo("r");
    write_file(dir + "/a.txt", "changed\n");
    box.git(dir, {"add", "a.txt"});
    auto done = call_command("git_commit", {{"cwd", dir}, {"message", "--amend\nsecond line"}, {"amend", false}});
    ASSERT_TRUE(done.ok) << done.text;
    // %B ends the message with a newline and git log adds another after the entry, hence two at
    // the end.
    EXPECT_EQ(box.git(dir, {"log", "-1", "--format=%B"}), "--amend\nsecond line\n\n");
    // The initial commit and the new one make 2. Had the message been read as --amend, the count
    // would still be 1.
    EXPECT_EQ(box.git(dir, {"rev-list", "--count", "HEAD"}), "2\n");
    // As an option "-n" would skip the commit hooks. Here it must become the subject, while the
    // amend flag replaces the last commit and keeps the count at 2.
    auto amended = call_command("git_commit", {{"cwd", dir}, {"message", "-n"}, {"amend", true}});
    ASSERT_TRUE(amended.ok) << amended.text;
    EXPECT_EQ(box.git(dir, {"log", "-1", "--format=%s"}), "-n\n");
    EXPECT_EQ(box.git(dir, {"rev-list", "--count", "HEAD"}), "2\n");
    auto nothing = call_command("git_commit", {{"cwd", dir}, {"message", "m"}, {"amend", false}});
    EXPECT_FALSE(nothing.ok);
    // Git reports "nothing to commit" on standard output, not on standard error, so a reply built
    // from the error stream alone would be empty here.
    EXPECT_FALSE(nothing.text.empty());
}

TEST(GitPush, FirstPushSetsUpstreamThenPlainPushAndRejections) {
    GitSandbox box;
    std::string dir = box.repo("r");
    std::string bare = box / "origin.git";
    box.git(box.home(), {"init", "-q", "--bare", bare});
    box.git(dir, {"remote", "add", "origin", "file://" + bare});
    box.git(dir, {"switch", "-q", "-c", "feature"});
    auto first = call_command("git_push", {{"cwd", dir}});
    ASSERT_TRUE(first.ok) << first.text;
    EXPECT_NE(first.text.find("branch 'feature' set up to track 'origin/feature'."), std::string::npos) << first.text;
    EXPECT_NE(first.text.find("[new branch]"), std::string::npos);
    // Git writes the tracking line to standard output and the transfer report to standard error.
    // The reply joins them in that order.
    EXPECT_LT(first.text.find("set up to track"), first.text.find("To file://"));
    write_file(dir + "/a.txt", "more\n");
    box.commit_all(dir, "more");
    ASSERT_TRUE(call_command("git_push", {{"cwd", dir}}).ok);
    EXPECT_EQ(box.git(bare, {"rev-parse", "refs/heads/feature"}), box.git(dir, {"rev-parse", "HEAD"}));

    // Someone else pushed: git's report comes back as written.
    std::string other = box / "other";
    // The bare repository has no branch but feature, so its HEAD points to one that does not exist
    // and the clone must name the branch.
    box.git(box.home(), {"clone", "-q", "-b", "feature", bare, other});
    write_file(other + "/b.txt", "b\n");
    box.commit_all(other, "theirs");
    box.git(other, {"push", "-q"});
    write_file(dir + "/c.txt", "c\n");
    box.commit_all(dir, "ours");
    auto rejected = call_command("git_push", {{"cwd", dir}});
    EXPECT_FALSE(rejected.ok);
    EXPECT_NE(rejected.text.find("[rejected]"), std::string::npos);
    // The final newline shows that git's text is passed on without trimming.
    EXPECT_EQ(rejected.text.back(), '\n');

    box.git(dir, {"switch", "-q", "--detach"});
    EXPECT_EQ(call_command("git_push", {{"cwd", dir}}).text, "Not on a branch");
    std::string lone = box.repo("lone");
    auto no_origin = call_command("git_push", {{"cwd", lone}});
    // With no remote configured the push still goes to the name origin, and git's own complaint
    // about it reaches the caller.
    EXPECT_NE(no_origin.text.find("'origin' does not appear to be a git repository"), std::string::npos)
        << no_origin.text;
}

// A remote whose main is ahead of ours and whose refs read like options. Pushing a branch named
// "+main" must not force main; a branch "--mirror" must not mirror (delete the remote's refs).
TEST(GitPush, BranchNamesThatLookLikeRefspecsOrOptions) {
    GitSandbox box;
    std::string dir = box.repo("r");
    std::string bare = box.bare_from(dir, "origin.git");
    std::string ahead = box / "ahead";
    box.git(box.home(), {"clone", "-q", bare, ahead});
    write_file(ahead + "/remote.txt", "newer\n");
    box.commit_all(ahead, "remote is ahead");
    box.git(ahead, {"push", "-q"});
    // This ref exists on the remote alone. A mirror push deletes remote refs that are missing
    // locally, so its survival shows that none took place.
    box.git(bare, {"update-ref", "refs/heads/keep", "main"});
    std::string remote_main = box.git(bare, {"rev-parse", "main"});

    box.git(dir, {"remote", "add", "origin", bare});
    write_file(dir + "/local.txt", "older line\n");
    // Local and remote main now each have a commit the other lacks. A normal push of main would be
    // rejected, so the remote's main could change only by force.
    box.commit_all(dir, "local main diverges");
    for (const char* name : {"+main", "--mirror"}) {
        if (std::string(name) == "--mirror") {
            // git will not make such a branch itself, but a clone of a remote whose HEAD names it does.
            box.git(dir, {"update-ref", "refs/heads/--mirror", "HEAD"});
            // HEAD is moved to the new name without a checkout. Both names point to the same
            // commit, so index and work tree still fit.
            box.git(dir, {"symbolic-ref", "HEAD", "refs/heads/--mirror"});
        } else {
            box.git(dir, {"switch", "-q", "-c", name});
        }
        auto pushed = call_command("git_push", {{"cwd", dir}});
        ASSERT_TRUE(pushed.ok) << name << ": " << pushed.text;
        EXPECT_EQ(box.git(bare, {"rev-parse", "main"}), remote_main) << name;
        // The full ref name is used because a bare "--mirror" would be read as an option by
        // rev-parse too.
        EXPECT_EQ(box.git(bare, {"rev-parse", std::string("refs/heads/") + name}), box.git(dir, {"rev-parse", "HEAD"}))
            << name;
    }
    EXPECT_EQ(box.git_try(bare, {"rev-parse", "--verify", "-q", "refs/heads/keep"}).status, 0);
}

TEST(GitBranches, ListSkipsRemoteHeadAndSwitchesSafely) {
    GitSandbox box;
    std::string src = box.repo("src");
    box.git(src, {"branch", "feature/x"});
    box.git(src, {"update-ref", "refs/heads/--orphan=x", "main"});
    // Going through a bare copy gives the clone an origin that carries the odd ref, so it appears
    // as a remote branch.
    std::string dir = box.clone_through_bare(src, "clone");
    auto list = call_command("git_branches", {{"cwd", dir}}).json();
    std::map<std::string, json> by_name;
    for (const auto& b : list) by_name[b["name"]] = b;
    ASSERT_TRUE(by_name.count("main"));
    EXPECT_EQ(by_name["main"]["upstream"], "origin/main");
    EXPECT_EQ(by_name["main"]["current"], true);
    EXPECT_EQ(by_name["origin/main"]["remote"], true);
    EXPECT_EQ(by_name["origin/main"]["upstream"], nullptr);
    // origin/HEAD is a pointer to another remote branch, not a branch that could be checked out,
    // so the list leaves it out.
    EXPECT_FALSE(by_name.count("origin/HEAD"));
    EXPECT_TRUE(by_name.count("origin/--orphan=x"));

    // The remote branch "origin/--orphan=x" must not make an orphan branch named "x".
    auto orphan = call_command("git_checkout",
                               {{"cwd", dir}, {"branch", "origin/--orphan=x"}, {"create", false}, {"remote", true}});
    EXPECT_EQ(box.git_try(dir, {"rev-parse", "--verify", "-q", "refs/heads/x"}).status, 1);
    // Two outcomes are accepted: the command refuses, or it ends on a local branch whose name is
    // literally "--orphan=x".
    if (orphan.ok) EXPECT_EQ(box.git(dir, {"symbolic-ref", "HEAD"}), "refs/heads/--orphan=x\n");
    box.git(dir, {"switch", "-q", "main"});

    ASSERT_TRUE(call_command("git_checkout",
                             {{"cwd", dir}, {"branch", "origin/feature/x"}, {"create", false}, {"remote", true}})
                    .ok);
    EXPECT_EQ(box.git(dir, {"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/feature/x\n");
    box.git(dir, {"switch", "-q", "main"});
    // The first checkout created the local branch feature/x. The second request is the same but
    // finds it already there, and must switch to it instead of failing to create it again.
    ASSERT_TRUE(call_command("git_checkout",
                             {{"cwd", dir}, {"branch", "origin/feature/x"}, {"create", false}, {"remote", true}})
                    .ok);
    EXPECT_EQ(box.git(dir, {"symbolic-ref", "--short", "HEAD"}), "feature/x\n");
    // With create set, the name is used whole: "origin/" is not stripped even though remote is
    // true as well.
    ASSERT_TRUE(
        call_command("git_checkout", {{"cwd", dir}, {"branch", "origin/new"}, {"create", true}, {"remote", true}}).ok);
    EXPECT_EQ(box.git(dir, {"symbolic-ref", "--short", "HEAD"}), "origin/new\n");
    auto detach =
        call_command("git_checkout", {{"cwd", dir}, {"branch", "--detach"}, {"create", false}, {"remote", false}});
    EXPECT_FALSE(detach.ok);
    // As an option, --detach would have left HEAD without a branch, and symbolic-ref would fail.
    // HEAD still names the branch from the step before.
    EXPECT_EQ(box.git(dir, {"symbolic-ref", "--short", "HEAD"}), "origin/new\n");
    EXPECT_FALSE(
        call_command("git_checkout", {{"cwd", dir}, {"branch", "--orphan"}, {"create", true}, {"remote", false}}).ok);
}

TEST(GitBranchSummary, BaseRangesAndTheDiffLimit) {
    GitSandbox box;
    std::string dir = box.clone_through_bare(box.repo("src"), "clone");
    box.git(dir, {"switch", "-q", "-c", "feature"});
    write_file(dir + "/b.txt", "b\n");
    box.git(dir, {"add", "b.txt"});
    // Two -m arguments become subject and body, so both parts of the log format are covered.
    box.git(dir, {"commit", "-q", "-m", "Add b", "-m", "Because."});
    auto s = call_command("git_branch_summary", {{"cwd", dir}}).json();
    EXPECT_EQ(s["base"], "main");
    // An entry is "- " and the subject, then the body, then an empty line. Without a body, as in
    // "- second\n\n" further down, the empty line follows the subject directly.
    EXPECT_EQ(s["log"], "- Add b\nBecause.\n\n");
    EXPECT_NE(s["stat"].get<std::string>().find("b.txt | 1 +"), std::string::npos);
    EXPECT_NE(s["diff"].get<std::string>().find("+b"), std::string::npos);

    // A hostile origin/HEAD naming an option-like ref writes no file.
    box.git(dir, {"update-ref", "refs/heads/--output=" + box / "written", "HEAD"});
    // The base is looked up through origin/HEAD, so a remote can influence that name. As an option
    // it would make git write its output to a file, and the check is for that file rather than for
    // the reply.
    box.git(dir, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/heads/--output=" + box / "written"});
    call_command("git_branch_summary", {{"cwd", dir}});
    EXPECT_FALSE(exists_nofollow(box / "written"));

    std::string lone = box.repo("lone");
    box.git(lone, {"branch", "-m", "work"});
    write_file(lone + "/a.txt", "2\n");
    box.commit_all(lone, "second");
    auto l = call_command("git_branch_summary", {{"cwd", lone}}).json();
    // The branch was renamed, so there is no main, no master and no remote to serve as base. The
    // log then covers the last commit alone; the initial commit is not listed.
    EXPECT_EQ(l["base"], nullptr);
    EXPECT_EQ(l["log"], "- second\n\n");
    // Placed one commit back, master is found as the base once it exists.
    box.git(lone, {"branch", "master", "HEAD~1"});
    EXPECT_EQ(call_command("git_branch_summary", {{"cwd", lone}}).json()["base"], "master");
    std::string one = box.repo("single");
    box.git(one, {"branch", "-m", "work"});
    auto single = call_command("git_branch_summary", {{"cwd", one}}).json();
    // A lone commit with neither base nor parent leaves nothing to compare. The fields are then
    // empty strings, and the call does not fail.
    EXPECT_EQ(single, (json{{"base", nullptr}, {"log", ""}, {"stat", ""}, {"diff", ""}}));
}

TEST(GitBranchSummary, TheDiffIsCutOnACharacterBoundary) {
    // A diff of exactly the limit is returned unchanged; the cut starts one byte above it.
    std::string exact(git::kSummaryDiffLimit, 'a');
    EXPECT_EQ(git::cut_summary_diff(exact), exact);
    std::string over = std::string(git::kSummaryDiffLimit - 1, 'a') + "\xE2\x82\xAC";  // byte 60,000 inside "€"
    std::string cut = git::cut_summary_diff(over);
    // The input is two bytes over the limit, and a plain cut would keep the first of the three
    // bytes of "€". The whole character is dropped instead, which leaves one byte less than the
    // limit before the notice.
    EXPECT_EQ(cut, std::string(git::kSummaryDiffLimit - 1, 'a') + "\n\xE2\x80\xA6 (diff truncated)");
}

TEST(GitStashInitFetchPull, TheirOutcomes) {
    GitSandbox box;
    std::string dir = box.repo("r");
    write_file(dir + "/only-untracked.txt", "u\n");
    // A plain git stash skips untracked files and would find nothing to save here. The command has
    // to include them, and the file leaves the work tree until the pop.
    ASSERT_TRUE(call_command("git_stash", {{"cwd", dir}, {"pop", false}}).ok);
    EXPECT_FALSE(exists_nofollow(dir + "/only-untracked.txt"));
    EXPECT_NE(box.git(dir, {"stash", "list"}).find("brindlex"), std::string::npos);
    ASSERT_TRUE(call_command("git_stash", {{"cwd", dir}, {"pop", true}}).ok);
    EXPECT_TRUE(exists_nofollow(dir + "/only-untracked.txt"));
    EXPECT_FALSE(call_command("git_stash", {{"cwd", dir}, {"pop", true}}).ok);

    std::string fresh = box / "fresh";
    std::filesystem::create_directories(fresh);
    EXPECT_EQ(call_command("git_init", {{"cwd", fresh}}).text, "null");
    EXPECT_EQ(box.git(fresh, {"symbolic-ref", "HEAD"}), "refs/heads/main\n");
    // Running init on an existing repository succeeds again, so a repeated request does no harm.
    EXPECT_EQ(call_command("git_init", {{"cwd", fresh}}).text, "null");

    auto no_upstream = call_command("git_pull", {{"cwd", dir}});
    EXPECT_FALSE(no_upstream.ok);
    EXPECT_EQ(no_upstream.text.back(), '\n');  // git's text unchanged, not trimmed

    std::string bare = box.bare_from(dir, "origin.git");
    std::string clone = box / "clone";
    // Bare copy and clone are made before the next commit, so that commit is new to the clone when
    // it fetches.
    box.git(box.home(), {"clone", "-q", bare, clone});
    write_file(dir + "/a.txt", "upstream change\n");
    box.commit_all(dir, "upstream");
    box.git(dir, {"push", "-q", bare, "main"});
    EXPECT_EQ(call_command("git_fetch", {{"cwd", clone}}).text, "null");
    // The fetch moves origin/main in the clone. Its files change later, with the pull.
    EXPECT_EQ(box.git(clone, {"rev-parse", "origin/main"}), box.git(dir, {"rev-parse", "HEAD"}));
    auto pulled = call_command("git_pull", {{"cwd", clone}});
    ASSERT_TRUE(pulled.ok) << pulled.text;
    EXPECT_EQ(test::read_file(clone + "/a.txt"), "upstream change\n");
    // Diverged: no merge commit, git's explanation.
    write_file(clone + "/a.txt", "clone side\n");
    box.commit_all(clone, "clone side");
    write_file(dir + "/b.txt", "b\n");
    box.commit_all(dir, "more upstream");
    box.git(dir, {"push", "-q", bare, "main"});
    // Each side now has a commit the other lacks, so there is no fast-forward, and the pull must
    // stop rather than merge.
    auto diverged = call_command("git_pull", {{"cwd", clone}});
    EXPECT_FALSE(diverged.ok);
    EXPECT_NE(diverged.text.find("Not possible to fast-forward"), std::string::npos) << diverged.text;
}

TEST(GitClone, IntoNewParentsAndAddressesThatLookLikeOptions) {
    GitSandbox box;
    // git alone on the search path: addresses without "://" would otherwise go to gh.
    std::filesystem::create_directories(box / "bin");
    std::filesystem::create_symlink("/usr/bin/git", box / "bin/git");
    test::ScopedEnv path("PATH", box / "bin");
    std::string src = box.repo("src");
    std::string bare = box.bare_from(src, "z.git");
    // The "~" is expanded to the home folder, and the missing parents Developer and deep are
    // created on the way. The reply is the expanded path.
    auto cloned = call_command("git_clone", {{"url", "file://" + bare}, {"dest", "~/Developer/deep/z"}});
    ASSERT_TRUE(cloned.ok) << cloned.text;
    EXPECT_EQ(cloned.text, box / "Developer/deep/z");
    EXPECT_EQ(test::read_file(box / "Developer/deep/z/a.txt"), "one\ntwo\nthree\n");

    // "-u./y" would be --upload-pack; ext:: would run a command. Neither runs anything.
    std::string marker = box / "marker";
    // The script calls touch by its full path because the search path holds git alone. Otherwise a
    // missing marker could simply mean that touch was not found.
    test::write_script(box / "x/y", "/usr/bin/touch '" + marker + "'");
    test::write_script(box / "y", "/usr/bin/touch '" + marker + "'");
    for (const std::string& url :
         std::vector<std::string>{"-u./y", "-ux/y", "--upload-pack=./y", "ext::sh -c /usr/bin/touch% " + marker}) {
        // If the address were read as an option, the destination would move up to be the
        // repository to clone, so it is given the name of the bare one made above.
        auto refused = call_command("git_clone", {{"url", url}, {"dest", box / "z.git"}});
        EXPECT_FALSE(refused.ok) << url;
        // A second try with an unused destination makes sure the refusal comes from the address
        // and not from a target that is already there.
        auto again = call_command("git_clone", {{"url", url}, {"dest", box / "fresh-target"}});
        EXPECT_FALSE(again.ok) << url;
        EXPECT_FALSE(exists_nofollow(marker)) << url;
    }
    auto name = call_command("git_clone", {{"url", "owner/repo"}, {"dest", box / "repo"}});
    EXPECT_FALSE(name.ok);
    EXPECT_NE(name.text.find("owner/repo"), std::string::npos) << name.text;
    EXPECT_EQ(name.text.back(), '\n');
}

TEST(GitWorktrees, AddRemoveAndBasesThatLookLikeOptions) {
    GitSandbox box;
    std::string dir = box.repo("r");
    write_file(dir + "/b.txt", "b\n");
    box.commit_all(dir, "second");
    // main~1 is the commit before b.txt was added, so the new worktree must have a.txt and lack
    // b.txt. That shows the base was really used.
    auto added = call_command("git_worktree_add", {{"cwd", dir},
                                                   {"path", "~/.brindlex/worktrees/shop/brindlex-fix-login"},
                                                   {"branch", "brindlex/fix-login"},
                                                   {"base", "main~1"}});
    ASSERT_TRUE(added.ok) << added.text;
    std::string wt = box / ".brindlex/worktrees/shop/brindlex-fix-login";
    EXPECT_EQ(added.text, wt);
    EXPECT_TRUE(exists_nofollow(wt + "/a.txt"));
    EXPECT_FALSE(exists_nofollow(wt + "/b.txt"));
    EXPECT_EQ(box.git(wt, {"symbolic-ref", "--short", "HEAD"}), "brindlex/fix-login\n");

    auto relative = call_command("git_worktree_add", {{"cwd", dir}, {"path", "../side/wt"}, {"branch", "side"}});
    ASSERT_TRUE(relative.ok) << relative.text;
    // A relative path is resolved against cwd and returned as joined, with the ".." left in.
    // Callers should not expect a normalized path.
    EXPECT_EQ(relative.text, dir + "/../side/wt");
    EXPECT_TRUE(exists_nofollow(box / "side/wt/a.txt"));

    auto head = call_command("git_worktree_add", {{"cwd", dir}, {"path", box / "wt2"}, {"branch", "b2"}});
    ASSERT_TRUE(head.ok) << head.text;
    // Without a base the worktree starts at HEAD, which includes b.txt.
    EXPECT_TRUE(exists_nofollow(box / "wt2/b.txt"));
    // An empty base is not the same as none: it is refused instead of falling back to HEAD.
    EXPECT_FALSE(
        call_command("git_worktree_add", {{"cwd", dir}, {"path", box / "wt3"}, {"branch", "b3"}, {"base", ""}}).ok);
    // A base "--no-checkout" made a worktree without files; now it is no revision.
    EXPECT_FALSE(call_command("git_worktree_add",
                              {{"cwd", dir}, {"path", box / "wt4"}, {"branch", "b4"}, {"base", "--no-checkout"}})
                     .ok);
    // A linked worktree has a .git file at its top, so its absence shows that none was registered
    // at this path.
    EXPECT_FALSE(exists_nofollow(box / "wt4/.git"));
    // The branch b2 already exists and is checked out in wt2, so a second worktree cannot create
    // it.
    EXPECT_FALSE(call_command("git_worktree_add", {{"cwd", dir}, {"path", box / "wt5"}, {"branch", "b2"}}).ok);

    write_file(box / "wt2/dirty.txt", "d\n");
    // The untracked file would be lost with the folder, so removal without force fails and leaves
    // the worktree in place.
    EXPECT_FALSE(call_command("git_worktree_remove", {{"cwd", dir}, {"path", box / "wt2"}, {"force", false}}).ok);
    EXPECT_TRUE(exists_nofollow(box / "wt2"));
    EXPECT_EQ(call_command("git_worktree_remove", {{"cwd", dir}, {"path", box / "wt2"}, {"force", true}}).text, "null");
    EXPECT_FALSE(exists_nofollow(box / "wt2"));
}

}  // namespace
}  // namespace brindlex

namespace brindlex {
namespace {

// The remote of the hostile fixture: refs "--orphan=x" and "+main", HEAD naming "--mirror", and
// a main ahead of the clone's. Working through a clone of it switches, pushes and summarises
// without one ref of the remote changing but the ones pushed on purpose.
TEST(GitHostileRemote, RefsThatReadLikeOptionsChangeNothingOnTheRemote) {
    test::GitSandbox box;
    std::string src = box.repo("src");
    std::string bare = box.bare_from(src, "origin.git");
    box.git(bare, {"update-ref", "refs/heads/--orphan=x", "main"});
    box.git(bare, {"update-ref", "refs/heads/+main", "main"});
    box.git(bare, {"update-ref", "refs/heads/--mirror", "main"});
    // A clone checks out the branch the remote's HEAD names, so the user starts on "--mirror"
    // without having chosen it.
    box.git(bare, {"symbolic-ref", "HEAD", "refs/heads/--mirror"});
    std::string dir = box / "clone";
    box.git(box.home(), {"clone", "-q", bare, dir});
    std::string ahead = box / "ahead";
    // The second clone has to ask for main because the remote's HEAD names "--mirror".
    box.git(box.home(), {"clone", "-q", "-b", "main", bare, ahead});
    write_file(ahead + "/newer.txt", "newer\n");
    box.commit_all(ahead, "remote main moves on");
    box.git(ahead, {"push", "-q", "origin", "main"});
    // Taken after main has moved on, the snapshot includes that commit. A forced push of the
    // clone's older main would show up as a difference.
    std::string refs_before = box.git(bare, {"for-each-ref", "--format=%(refname) %(objectname)"});

    auto status = call_command("git_status", {{"cwd", dir}}).json();
    EXPECT_EQ(status["branch"], "--mirror");
    EXPECT_EQ(status["upstream"], "origin/--mirror");
    // The base follows the remote's HEAD even when the name reads like an option, and comes back
    // unchanged.
    EXPECT_EQ(call_command("git_branch_summary", {{"cwd", dir}}).json()["base"], "--mirror");

    // The remote's "+main" becomes a local "+main" tracking it; pushing it touches only itself.
    ASSERT_TRUE(
        call_command("git_checkout", {{"cwd", dir}, {"branch", "origin/+main"}, {"create", false}, {"remote", true}})
            .ok);
    EXPECT_EQ(box.git(dir, {"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/+main\n");
    write_file(dir + "/plus.txt", "p\n");
    box.commit_all(dir, "on +main");
    ASSERT_TRUE(call_command("git_push", {{"cwd", dir}}).ok);
    EXPECT_EQ(box.git(bare, {"rev-parse", "refs/heads/+main"}), box.git(dir, {"rev-parse", "HEAD"}));

    call_command("git_checkout", {{"cwd", dir}, {"branch", "origin/--orphan=x"}, {"create", false}, {"remote", true}});
    // The reply is not looked at because a refusal is fine too. What counts is that HEAD does not
    // name "x" and still leads to a commit.
    EXPECT_NE(box.git(dir, {"symbolic-ref", "HEAD"}), "refs/heads/x\n");
    EXPECT_EQ(box.git_try(dir, {"rev-parse", "--verify", "-q", "HEAD"}).status, 0);  // never an orphan

    // Everything but the pushed "+main" is as it was, main included.
    std::string refs_after = box.git(bare, {"for-each-ref", "--format=%(refname) %(objectname)"});
    auto without_plus = [](std::string refs) {
        std::string kept;
        for (auto line : git::lines_of(refs))
            if (line.rfind("refs/heads/+main ", 0) != 0) kept += std::string(line) + "\n";
        return kept;
    };
    EXPECT_EQ(without_plus(refs_after), without_plus(refs_before));
}

}  // namespace
}  // namespace brindlex
