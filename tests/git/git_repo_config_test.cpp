// Every writing git command in a repository whose own .git/config names an fsmonitor hook and an
// external diff: the person acted, but the repository's programs still do not run. The
// repository's hooks do run (they are the user's own).
#include <gtest/gtest.h>

#include <functional>

#include "git/git_run.h"
#include "support/git_sandbox.h"

namespace brindlex {
namespace {

using json = nlohmann::json;
using test::call_command;
using test::exists_nofollow;
using test::GitSandbox;
using test::write_file;

struct Step {
    const char* what;
    std::function<void()> prepare;  // may be empty
    std::string command;
    json args;
};

TEST(GitWritingCommands, AHostileConfigRunsNoMonitorThroughAnyOfThem) {
    GitSandbox box;
    std::string dir = box.clone_through_bare(box.repo("src"), "work");
    std::string bare = box / "work.git";
    std::string ahead = box / "ahead";
    box.git(box.home(), {"clone", "-q", bare, ahead});
    std::string marker = box.hostile_config(dir);
    std::string hook_marker = box / "post-commit-ran";
    test::write_script(dir + "/.git/hooks/post-commit", "echo ran >> '" + hook_marker + "'");

    // Work on the remote that a pull then fast-forwards over (a checkout in the hostile tree).
    auto remote_moves_on = [&] {
        box.git(ahead, {"pull", "-q", "--ff-only"});
        write_file(ahead + "/theirs.txt", "theirs\n");
        box.commit_all(ahead, "theirs");
        box.git(ahead, {"push", "-q", "origin", "main"});
    };
    const std::string worktree = box / "trees/work-feature";
    const Step steps[] = {
        {"stage everything",
         [&] { write_file(dir + "/a.txt", "changed\n"), write_file(dir + "/new.txt", "new\n"); },
         "git_stage",
         {{"cwd", dir}, {"paths", json::array()}}},
        {"unstage everything", {}, "git_unstage", {{"cwd", dir}, {"paths", json::array()}}},
        {"stage one file", {}, "git_stage", {{"cwd", dir}, {"paths", {"a.txt"}}}},
        {"discard", {}, "git_discard", {{"cwd", dir}, {"tracked", {"a.txt"}}, {"untracked", {"new.txt"}}}},
        {"stash", [&] { write_file(dir + "/a.txt", "stashed\n"); }, "git_stash", {{"cwd", dir}, {"pop", false}}},
        {"stash pop", {}, "git_stash", {{"cwd", dir}, {"pop", true}}},
        {"commit",
         [&] {
             box.git(dir, {"add", "a.txt"});
         },
         "git_commit",
         {{"cwd", dir}, {"message", "mine"}, {"amend", false}}},
        {"amend", {}, "git_commit", {{"cwd", dir}, {"message", "mine, amended"}, {"amend", true}}},
        {"push", {}, "git_push", {{"cwd", dir}}},
        {"fetch", remote_moves_on, "git_fetch", {{"cwd", dir}}},
        {"pull", {}, "git_pull", {{"cwd", dir}}},
        {"new branch", {}, "git_checkout", {{"cwd", dir}, {"branch", "feature"}, {"create", true}, {"remote", false}}},
        {"switch back", {}, "git_checkout", {{"cwd", dir}, {"branch", "main"}, {"create", false}, {"remote", false}}},
        {"remote branch",
         [&] {
             box.git(ahead, {"push", "-q", "origin", "main:fix"}), box.git(dir, {"fetch", "-q"});
         },
         "git_checkout",
         {{"cwd", dir}, {"branch", "origin/fix"}, {"create", false}, {"remote", true}}},
        {"worktree", {}, "git_worktree_add", {{"cwd", dir}, {"path", worktree}, {"branch", "wt"}, {"base", "main"}}},
        {"worktree removed", {}, "git_worktree_remove", {{"cwd", dir}, {"path", worktree}, {"force", false}}},
        {"init again", {}, "git_init", {{"cwd", dir}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.prepare) step.prepare();
        std::filesystem::remove(marker);  // the test's own git runs may have run it
        auto reply = call_command(step.command, step.args);
        EXPECT_TRUE(reply.ok) << reply.text;
        EXPECT_FALSE(exists_nofollow(marker)) << step.command << " ran the repository's fsmonitor hook";
    }
    EXPECT_EQ(box.git(dir, {"log", "-1", "--format=%s", "main"}), "theirs\n");  // the pull fast-forwarded
    EXPECT_EQ(box.git(bare, {"log", "-1", "--format=%s", "main~1"}), "mine, amended\n");
    EXPECT_EQ(test::read_file(hook_marker), "ran\nran\n");  // the commit and the amend
}

// The environment form for gh's own git runs keeps the entries a user's environment already
// gives git: the real git sees both the user's setting and the monitor switched off.
TEST(GitWritingCommands, TheEnvironmentFormKeepsTheUsersOwnEntries) {
    GitSandbox box;
    std::string dir = box.repo("r");
    test::ScopedEnv count("GIT_CONFIG_COUNT", "1");
    test::ScopedEnv key("GIT_CONFIG_KEY_0", "user.name");
    test::ScopedEnv value("GIT_CONFIG_VALUE_0", "From The Environment");
    std::map<std::string, std::string> env;
    for (const auto& [name, text] : git::fsmonitor_off_environment()) env[name] = text;
    EXPECT_EQ(env.size(), 3u);
    auto read =
        test::run_process({"/usr/bin/git", "config", "--get-regexp", "^(user\\.name|core\\.fsmonitor)$"}, dir, env);
    EXPECT_EQ(read.out, "user.name Test User\nuser.name From The Environment\ncore.fsmonitor false\n") << read.err;

    test::ScopedEnv unreadable("GIT_CONFIG_COUNT", "many");
    env.clear();
    for (const auto& [name, text] : git::fsmonitor_off_environment()) env[name] = text;
    EXPECT_EQ(env["GIT_CONFIG_COUNT"], "1");
    EXPECT_EQ(env["GIT_CONFIG_KEY_0"], "core.fsmonitor");
}

}  // namespace
}  // namespace brindlex
