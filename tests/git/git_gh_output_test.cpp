// How the gh commands read what gh prints, with stand-in gh programs: no gh at all, output that
// is not JSON, a failing view, and the user query's login and avatar. The real gh against the
// loopback GitHub is tests/github/.
#include <gtest/gtest.h>

#include "git/github.h"
#include "support/git_sandbox.h"

namespace brindlex {
namespace {

using json = nlohmann::json;
using test::call_command;

TEST(GhOutput, UserQueryLoginAndAvatar) {
    struct Case {
        const char* output;
        std::optional<std::string> user, avatar;
    } cases[] = {
        {"octocat\thttps://a.example/u/1\n", "octocat", "https://a.example/u/1"},
        {"octocat\n", "octocat", std::nullopt},
        {"", "", std::nullopt},
        {"me\ta\tb", "me", "a\tb"},
    };
    for (const auto& c : cases) {
        auto auth = git::parse_gh_user(c.output);
        EXPECT_TRUE(auth.installed);
        EXPECT_EQ(auth.user, c.user) << c.output;
        EXPECT_EQ(auth.avatar, c.avatar) << c.output;
    }
    EXPECT_STREQ(git::merge_flag("rebase"), "--rebase");
    EXPECT_STREQ(git::merge_flag("merge"), "--merge");
    EXPECT_STREQ(git::merge_flag("Merge"), "--squash");
    EXPECT_STREQ(git::merge_flag("squash"), "--squash");
}

TEST(GhOutput, MissingGhNonJsonAndAFailingView) {
    test::GitSandbox box;
    std::string dir = box.repo("r");
    {
        test::ScopedEnv path("PATH", box / "empty-bin");
        EXPECT_EQ(call_command("gh_auth", json::object()).json(),
                  (json{{"installed", false}, {"user", nullptr}, {"avatar", nullptr}}));
        for (const char* command : {"gh_pr_view", "gh_pr_list"}) {
            auto reply = call_command(command, {{"cwd", dir}});
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.text, "`gh` was not found on your PATH") << command;
        }
        EXPECT_EQ(call_command("gh_repo_list", json::object()).text, "`gh` was not found on your PATH");
    }
    // A gh that prints something that is not JSON, and one that fails.
    test::write_script(box / "bin/gh",
                       "if [ \"$2\" = view ] && [ -e \"$HOME/fail\" ]; then echo 'no pull requests' >&2; exit 1; fi\n"
                       "echo '<html>rate limited</html>'");
    test::ScopedEnv path("PATH", box / "bin");
    for (const char* command : {"gh_pr_view", "gh_pr_list"}) {
        auto reply = call_command(command, {{"cwd", dir}});
        EXPECT_FALSE(reply.ok) << command;
        EXPECT_NE(reply.text.find("line 1, column 1"), std::string::npos) << reply.text;
    }
    test::write_file(box / "fail", "");
    EXPECT_EQ(call_command("gh_pr_view", {{"cwd", dir}}).text, "null");
}

}  // namespace
}  // namespace brindlex
