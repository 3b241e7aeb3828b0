// The eight gh commands and the clone through gh, with Debian's real gh against the loopback
// GitHub: signed in and out, pull requests (view, none, list, create, merge, checkout),
// publishing with a push, listing repositories, offline. Outcomes are checked on the mock's
// repositories and in its request log.
#include <gtest/gtest.h>

#include "github/mock_github.h"

namespace brindlex {
namespace {

using json = nlohmann::json;
using test::call_command;
using test::MockGitHub;
using test::write_file;

// Builds the state the mock is scripted with. Its token t0k is also MockGitHub's default GH_TOKEN,
// so a hub built with defaults is signed in as octocat. The argument lands in octocat/tool's pulls
// and must be an array. A braced list of key and value pairs becomes a JSON object, so callers put
// one more pair of braces around it to get an array holding one pull request.
json octocat_state(json pulls = json::array()) {
    return {
        {"token", "t0k"},
        {"user", {{"login", "octocat"}, {"avatar_url", "https://avatars.example/u/1"}}},
        {"repos",
         {{"octocat/tool", {{"pulls", pulls}, {"description", "A tool"}, {"primaryLanguage", {{"name", "C++"}}}}}}}};
}

// A local repository whose origin is github.com/octocat/tool, served by the mock with main.
std::string work_repo(MockGitHub& hub) {
    // The steps build on each other. serve() clones dir into a bare repository, so what is
    // committed in dir afterwards reaches the mock only through a push. The fetch then goes
    // through the mock over https and creates origin/main.
    std::string dir = hub.box().repo("work");
    hub.serve("octocat/tool", dir);
    hub.box().git(dir, {"remote", "add", "origin", MockGitHub::url("octocat/tool")});
    hub.box().git(dir, {"fetch", "-q", "origin"});
    // The upstream can be set only once the fetch has created origin/main.
    hub.box().git(dir, {"branch", "-q", "-u", "origin/main"});
    return dir;
}

TEST(GhAuth, SignedInSignedOutAndRefused) {
    // The macro holds GTEST_SKIP, which returns from the test body, so it has to come before the
    // first MockGitHub, whose constructor expects its server on port 443.
    SKIP_WITHOUT_NAMESPACE();
    {
        // Each block has a hub of its own, so the request log starts empty and the token is the
        // one given to that constructor.
        MockGitHub hub(octocat_state());
        auto auth = call_command("gh_auth", json::object());
        ASSERT_TRUE(auth.ok) << auth.text;
        EXPECT_EQ(auth.json(),
                  (json{{"installed", true}, {"user", "octocat"}, {"avatar", "https://avatars.example/u/1"}}));
        auto users = hub.requests();
        ASSERT_FALSE(users.empty());
        // The user name and avatar come from asking the server, with the token from GH_TOKEN in
        // the authorization header.
        EXPECT_EQ(users[0]["path"], "/user");
        EXPECT_EQ(users[0]["auth"], "token t0k");
    }
    {
        MockGitHub hub(octocat_state(), std::nullopt);  // no token, empty gh config: signed out
        // Being signed out is a normal answer with null members, not a failure, and installed
        // stays true.
        EXPECT_EQ(call_command("gh_auth", json::object()).json(),
                  (json{{"installed", true}, {"user", nullptr}, {"avatar", nullptr}}));
        // Without a token the answer is found locally and no request reaches the server.
        EXPECT_TRUE(hub.requests().empty());
    }
    {
        // The state still expects t0k, so the mock refuses this token.
        MockGitHub hub(octocat_state(), "wrong");
        // The two commands treat a refused token differently. gh_auth answers as if signed out,
        // while gh_pr_list fails and passes on the server's own words.
        EXPECT_EQ(call_command("gh_auth", json::object()).json()["user"], nullptr);
        auto list = call_command("gh_pr_list", {{"cwd", work_repo(hub)}});
        EXPECT_FALSE(list.ok);
        EXPECT_NE(list.text.find("Bad credentials"), std::string::npos) << list.text;
    }
}

TEST(GhPullRequests, ViewNoneAndList) {
    SKIP_WITHOUT_NAMESPACE();
    // headRefName is what ties this pull request to a local branch. No branch called feature is
    // ever created in the served repository, so only the name can match.
    MockGitHub hub(octocat_state({{{"number", 7},
                                   {"title", "Fix login"},
                                   {"headRefName", "feature"},
                                   {"baseRefName", "main"},
                                   {"author", "hubot"},
                                   {"isDraft", true}}}));
    std::string dir = work_repo(hub);
    // The new branch is local and never pushed. The view below still finds number 7 by the branch
    // name.
    hub.box().git(dir, {"switch", "-q", "-c", "feature"});
    auto view = call_command("gh_pr_view", {{"cwd", dir}});
    ASSERT_TRUE(view.ok) << view.text;
    auto pr = view.json();
    EXPECT_EQ(pr["number"], 7);
    EXPECT_EQ(pr["title"], "Fix login");
    // The scripted pull request gives no state, and one without it counts as open.
    EXPECT_EQ(pr["state"], "OPEN");
    EXPECT_EQ(pr["isDraft"], true);
    EXPECT_EQ(pr["baseRefName"], "main");
    EXPECT_TRUE(pr["statusCheckRollup"].is_array());
    // An exact count, so a member added to or dropped from the command's answer shows up here.
    EXPECT_EQ(pr.size(), 13u);

    hub.box().git(dir, {"switch", "-q", "-c", "other"});
    // A branch without a pull request is answered with the JSON text null, not with an error
    // message.
    EXPECT_EQ(call_command("gh_pr_view", {{"cwd", dir}}).text, "null");

    auto list = call_command("gh_pr_list", {{"cwd", dir}});
    ASSERT_TRUE(list.ok) << list.text;
    auto prs = list.json();
    ASSERT_EQ(prs.size(), 1u);
    EXPECT_EQ(prs[0]["author"]["login"], "hubot");
    // The address is not scripted. It is made from the repository name and the number 7.
    EXPECT_EQ(prs[0]["url"], "https://github.com/octocat/tool/pull/7");
    auto listed = hub.operations("PullRequestList");
    // The whole list comes from one API operation, which carries the limit as a variable.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["variables"]["limit"], 30);

    // A folder whose origin is not on GitHub has no pull request.
    std::string elsewhere = hub.box().repo("elsewhere");
    // The answer must be null here even though this origin names a host other than github.com,
    // where gh has nothing to look up.
    hub.box().git(elsewhere, {"remote", "add", "origin", "https://example.org/x/y.git"});
    EXPECT_EQ(call_command("gh_pr_view", {{"cwd", elsewhere}}).text, "null");
}

TEST(GhPullRequests, CreateUnpushedDraftWithBaseAndExisting) {
    SKIP_WITHOUT_NAMESPACE();
    MockGitHub hub(octocat_state());
    std::string dir = work_repo(hub);
    hub.box().git(dir, {"switch", "-q", "-c", "feature"});
    // A commit of its own moves feature past main, so the comparison after the push shows that
    // this very commit arrived.
    write_file(dir + "/f.txt", "f\n");
    hub.box().commit_all(dir, "feature work");
    // The title and the body are spelled like options. If gh read them as options, --base=evil
    // would replace the base and the title would be lost. The checks on the mutation's input show
    // that both arrive as plain text.
    json create{{"cwd", dir}, {"title", "--draft"}, {"body", "--base=evil"}, {"draft", true}, {"base", "main"}};
    auto unpushed = call_command("gh_pr_create", create);
    // Creating does not push on the user's behalf. An unpushed branch is a failure whose text says
    // what to do first.
    EXPECT_FALSE(unpushed.ok);
    EXPECT_NE(unpushed.text.find("you must first push the current branch"), std::string::npos) << unpushed.text;

    // Our own first push, over smart HTTP to the mock.
    auto pushed = call_command("git_push", {{"cwd", dir}});
    ASSERT_TRUE(pushed.ok) << pushed.text;
    // The served repository and the working copy must name the same commit. Both outputs end in a
    // newline, so they can be compared as they are.
    EXPECT_EQ(hub.box().git(hub / "gitroot/octocat/tool.git", {"rev-parse", "refs/heads/feature"}),
              hub.box().git(dir, {"rev-parse", "HEAD"}));

    auto created = call_command("gh_pr_create", create);
    ASSERT_TRUE(created.ok) << created.text;
    // The scripted state has no pull requests, so the first one created gets number 1.
    EXPECT_EQ(created.text, "https://github.com/octocat/tool/pull/1");
    auto mutations = hub.operations("PullRequestCreate");
    // One mutation after two calls: the attempt with the unpushed branch never got as far as
    // creating anything.
    ASSERT_EQ(mutations.size(), 1u);
    auto input = mutations[0]["variables"]["input"];
    EXPECT_EQ(input["title"], "--draft");
    EXPECT_EQ(input["body"], "--base=evil");
    EXPECT_EQ(input["draft"], true);
    EXPECT_EQ(input["baseRefName"], "main");
    EXPECT_EQ(input["headRefName"], "feature");

    // The same branch again, now with an empty body and an empty base. The open pull request for
    // feature makes it fail.
    auto again =
        call_command("gh_pr_create", {{"cwd", dir}, {"title", "t"}, {"body", ""}, {"draft", false}, {"base", ""}});
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.text.find("already exists"), std::string::npos) << again.text;
    // The count has not moved, so the refusal came before a second create mutation was sent.
    EXPECT_EQ(hub.operations("PullRequestCreate").size(), 1u);
}

TEST(GhPullRequests, MergeSquashesAndDeletesTheBranch) {
    SKIP_WITHOUT_NAMESPACE();
    MockGitHub hub(
        octocat_state({{{"number", 3}, {"title", "Ship it"}, {"headRefName", "feature"}, {"baseRefName", "main"}}}));
    std::string dir = work_repo(hub);
    hub.box().git(dir, {"switch", "-q", "-c", "feature"});
    write_file(dir + "/f.txt", "f\n");
    hub.box().commit_all(dir, "feature work");
    // The push gives the mock a real feature branch, which the merge then squashes into main and
    // deletes.
    ASSERT_TRUE(call_command("git_push", {{"cwd", dir}}).ok);
    auto merged = call_command("gh_pr_merge", {{"cwd", dir}, {"method", "Merge"}});  // not "merge": squash
    ASSERT_TRUE(merged.ok) << merged.text;
    auto merges = hub.operations("PullRequestMerge");
    ASSERT_EQ(merges.size(), 1u);
    // Only the method that reached the API counts. The spelling "Merge" with a capital letter must
    // not become a merge commit.
    EXPECT_EQ(merges[0]["variables"]["input"]["mergeMethod"], "SQUASH");
    std::string bare = hub / "gitroot/octocat/tool.git";
    // With --verify and -q, rev-parse exits with a nonzero status when the ref does not exist.
    // git_try hands that status back for the check.
    EXPECT_NE(hub.box().git_try(bare, {"rev-parse", "--verify", "-q", "refs/heads/feature"}).status, 0);
    // The squashed commit takes the pull request's title as its subject, not the branch's own
    // message "feature work".
    EXPECT_EQ(hub.box().git(bare, {"log", "-1", "--format=%s", "main"}), "Ship it\n");
    // The checked-out branch was deleted too, so the working copy has been moved to main.
    EXPECT_EQ(hub.box().git(dir, {"symbolic-ref", "--short", "HEAD"}), "main\n");
    // f.txt was committed on feature only. Finding it on main shows that the local main was
    // brought up to the squashed commit.
    EXPECT_TRUE(std::filesystem::exists(dir + "/f.txt"));
}

TEST(GhPullRequests, CheckoutByNumber) {
    SKIP_WITHOUT_NAMESPACE();
    MockGitHub hub(octocat_state(
        {{{"number", 1234}, {"title", "Theirs"}, {"headRefName", "their-fix"}, {"baseRefName", "main"}}}));
    std::string dir = work_repo(hub);
    std::string bare = hub / "gitroot/octocat/tool.git";
    // The branch is created directly in the served repository after dir has fetched, so dir does
    // not know it and the checkout has to fetch it.
    hub.box().git(bare, {"update-ref", "refs/heads/their-fix", "main"});
    auto checked = call_command("gh_pr_checkout", {{"cwd", dir}, {"number", 1234}});
    ASSERT_TRUE(checked.ok) << checked.text;
    // Success carries no data, and the reply is the JSON null.
    EXPECT_EQ(checked.text, "null");
    EXPECT_EQ(hub.box().git(dir, {"symbolic-ref", "--short", "HEAD"}), "their-fix\n");
    // No pull request 99 is scripted. The failure must come with some text to show.
    auto missing = call_command("gh_pr_checkout", {{"cwd", dir}, {"number", 99}});
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.text.empty());
}

// gh runs git itself (fetch, checkout, branch deletion, push): in a repository whose own config
// names an fsmonitor hook, none of those runs it.
TEST(GhPullRequests, AHostileConfigRunsNoMonitorThroughGhsOwnGit) {
    SKIP_WITHOUT_NAMESPACE();
    MockGitHub hub(
        octocat_state({{{"number", 7}, {"title", "Theirs"}, {"headRefName", "their-fix"}, {"baseRefName", "main"}},
                       {{"number", 8}, {"title", "Ship it"}, {"headRefName", "feature"}, {"baseRefName", "main"}}}));
    std::string dir = work_repo(hub);
    std::string bare = hub / "gitroot/octocat/tool.git";
    // All the git work the test needs in dir comes before hostile_config. Git commands run by the
    // test afterwards could set off the hook themselves and leave the marker behind.
    hub.box().git(bare, {"update-ref", "refs/heads/their-fix", "main"});
    hub.box().git(dir, {"switch", "-q", "-c", "feature"});
    write_file(dir + "/f.txt", "f\n");
    hub.box().commit_all(dir, "feature work");
    // Pull request 8 is merged by way of the current branch, so feature must exist on the served
    // side before the steps begin.
    hub.box().git(dir, {"push", "-q", "-u", "origin", "feature"});
    std::string marker = hub.box().hostile_config(dir);
    std::string published = hub.box().repo("published");
    hub.box().hostile_config(published);

    struct Step {
        const char* command;
        json args;
    };
    // The order matters. The merge works on the branch checked out now, feature, deletes it and
    // leaves dir on main. The checkout then starts from there and ends on their-fix, which the
    // check after the loop expects.
    const Step steps[] = {
        {"gh_pr_merge", {{"cwd", dir}, {"method", "squash"}}},
        {"gh_pr_checkout", {{"cwd", dir}, {"number", 7}}},
        {"gh_repo_create", {{"cwd", published}, {"name", "published"}, {"private", true}}},
    };
    for (const auto& step : steps) {
        // Clears what an earlier step or the setup may have left, so a marker found below belongs
        // to this step alone.
        std::filesystem::remove(marker);
        auto reply = call_command(step.command, step.args);
        EXPECT_TRUE(reply.ok) << step.command << ": " << reply.text;
        EXPECT_FALSE(test::exists_nofollow(marker)) << step.command << " ran the repository's fsmonitor hook";
    }
    // These checks show that gh's git really did its work. Without them a missing marker could
    // also mean that no git had run at all.
    EXPECT_EQ(hub.box().git(dir, {"symbolic-ref", "--short", "HEAD"}), "their-fix\n");
    EXPECT_EQ(hub.box().git(hub / "gitroot/octocat/published.git", {"rev-parse", "refs/heads/main"}),
              hub.box().git(published, {"rev-parse", "HEAD"}));
}

TEST(GhRepositories, CreateWithPushListAndANameThatLooksLikeAFlag) {
    SKIP_WITHOUT_NAMESPACE();
    MockGitHub hub(octocat_state());
    // The second name is also a valid gh option. It must be taken as a repository name, with the
    // same results as the plain one.
    for (const std::string name : {"pub", "--help"}) {
        std::string dir = hub.box().repo("local" + name);
        auto created = call_command("gh_repo_create", {{"cwd", dir}, {"name", name}, {"private", true}});
        ASSERT_TRUE(created.ok) << name << ": " << created.text;
        EXPECT_NE(created.text.find("https://github.com/octocat/" + name), std::string::npos) << created.text;
        // get-url prints a newline after the address, so the expected text needs one too.
        EXPECT_EQ(hub.box().git(dir, {"remote", "get-url", "origin"}), MockGitHub::url("octocat/" + name) + "\n");
        std::string bare = hub / ("gitroot/octocat/" + name + ".git");
        // Creating includes a push: the served main is at the local HEAD.
        EXPECT_EQ(hub.box().git(bare, {"rev-parse", "refs/heads/main"}), hub.box().git(dir, {"rev-parse", "HEAD"}));
    }
    auto creates = hub.operations("RepositoryCreate");
    ASSERT_EQ(creates.size(), 2u);
    // Requests are logged oldest first, so index 1 belongs to the second round of the loop.
    EXPECT_EQ(creates[1]["variables"]["input"]["name"], "--help");
    EXPECT_EQ(creates[1]["variables"]["input"]["visibility"], "PRIVATE");
    // pub exists since the first round of the loop, so this attempt from another folder must be
    // refused.
    auto taken =
        call_command("gh_repo_create", {{"cwd", hub.box().repo("again")}, {"name", "pub"}, {"private", false}});
    EXPECT_FALSE(taken.ok);
    EXPECT_NE(taken.text.find("already exists"), std::string::npos) << taken.text;

    auto list = call_command("gh_repo_list", json::object());
    ASSERT_TRUE(list.ok) << list.text;
    // Collected in a set, so the comparison holds whatever order the server lists them in. The two
    // created above must appear beside the scripted one.
    std::set<std::string> names;
    for (const auto& repo : list.json()) names.insert(repo["nameWithOwner"]);
    EXPECT_EQ(names, (std::set<std::string>{"octocat/tool", "octocat/pub", "octocat/--help"}));
    // This relies on octocat/tool being listed first, since it is the one with a scripted
    // language.
    auto tool = list.json()[0];
    EXPECT_EQ(tool["primaryLanguage"]["name"], "C++");
    EXPECT_EQ(tool.size(), 5u);
}

TEST(GhClone, ThroughGhForANameAndThroughGitForAnAddress) {
    SKIP_WITHOUT_NAMESPACE();
    MockGitHub hub(octocat_state());
    hub.serve("octocat/tool", hub.box().repo("src"));
    // Nothing has created the Developer folder. The clone has to make it, and it has to expand the
    // leading ~ to the sandbox's home, as the full path in the reply shows.
    auto by_name = call_command("git_clone", {{"url", "octocat/tool"}, {"dest", "~/Developer/tool"}});
    ASSERT_TRUE(by_name.ok) << by_name.text;
    EXPECT_EQ(by_name.text, hub / "Developer/tool");
    EXPECT_EQ(test::read_file(hub / "Developer/tool/a.txt"), "one\ntwo\nthree\n");
    EXPECT_FALSE(hub.requests().empty());
    bool asked_api = false;
    for (const auto& r : hub.requests()) asked_api = asked_api || r["host"] == "api.github.com";
    EXPECT_TRUE(asked_api);  // gh looked the repository up first

    // The log keeps growing, so its length now marks where the requests of the next clone begin.
    std::size_t before = hub.requests().size();
    auto by_url =
        call_command("git_clone", {{"url", "https://github.com/octocat/tool.git"}, {"dest", hub / "plain/tool"}});
    ASSERT_TRUE(by_url.ok) << by_url.text;
    auto after = hub.requests();
    // A full address is cloned by git itself. Every request it causes goes to github.com, and none
    // to api.github.com.
    for (std::size_t i = before; i < after.size(); ++i) EXPECT_EQ(after[i]["host"], "github.com");

    // An owner/name that begins with "-" is no gh option: nothing is cloned, nothing runs.
    std::string marker = hub / "marker";
    // git clone takes -u as the program to run for upload-pack, so "-u./y" read as an option would
    // name this script, and running it would create the marker.
    test::write_script(hub / "y", "/usr/bin/touch '" + marker + "'");
    // An ext:: address has no "://" either, so it goes to gh, which never hands it to git.
    for (const std::string& url : std::vector<std::string>{"-u./y", "ext::sh -c /usr/bin/touch% " + marker}) {
        auto hostile = call_command("git_clone", {{"url", url}, {"dest", hub / "z"}});
        EXPECT_FALSE(hostile.ok) << url;
        // The marker shows whether either command ran, and z/.git whether anything was cloned.
        // Both are checked for each address.
        EXPECT_FALSE(test::exists_nofollow(marker)) << url;
        EXPECT_FALSE(test::exists_nofollow(hub / "z/.git")) << url;
    }
}

// No server at all: the network is only loopback, and nothing answers on 443.
TEST(GhOffline, AnswersWithoutHanging) {
    SKIP_WITHOUT_NAMESPACE();
    test::GitSandbox box;
    // There is no MockGitHub here to set gh's environment. A token is still given, so that gh
    // tries the network instead of stopping because it is signed out.
    test::ScopedEnv token("GH_TOKEN", "t0k"), config("GH_CONFIG_DIR", box / "gh"), tmp("TMPDIR", box.home());
    std::string dir = box.repo("work");
    box.git(dir, {"remote", "add", "origin", MockGitHub::url("octocat/tool")});
    // An unreachable server looks the same as being signed out. The view likewise answers null,
    // while listing and fetching fail with a text.
    EXPECT_EQ(call_command("gh_auth", json::object()).json()["user"], nullptr);
    EXPECT_EQ(call_command("gh_pr_view", {{"cwd", dir}}).text, "null");
    auto list = call_command("gh_pr_list", {{"cwd", dir}});
    EXPECT_FALSE(list.ok);
    EXPECT_FALSE(list.text.empty());
    auto fetch = call_command("git_fetch", {{"cwd", dir}});
    EXPECT_FALSE(fetch.ok);
    // The message has to name the host that could not be reached.
    EXPECT_NE(fetch.text.find("github.com"), std::string::npos) << fetch.text;
}

}  // namespace
}  // namespace brindlex

namespace brindlex {
namespace {

// The namespace helper itself, as the window tests will use it: hosts named, and with --ca the
// test certificate trusted through the system bundle, inside only.
TEST(LoopbackHosts, NamesHostsAndTrustsTheTestCertificateInsideOnly) {
    SKIP_WITHOUT_NAMESPACE();
    test::GitSandbox box;
    // The script writes cert.pem into the folder it is given, here the sandbox's home.
    ASSERT_EQ(
        test::run_process({"/bin/sh", std::string(BRINDLEX_TEST_SOURCE) + "/mock_github/make_cert.sh", box.home()})
            .status,
        0);
    std::string helper = std::string(BRINDLEX_TEST_SOURCE) + "/support/loopback_hosts.sh";
    std::string cert = box / "cert.pem";
    // The same command is run outside and inside the namespace. It checks the certificate against
    // the system bundle only.
    std::vector<std::string> verify{"/usr/bin/openssl", "verify", "-CAfile", "/etc/ssl/certs/ca-certificates.crt",
                                    cert};
    auto outside = test::run_process(verify);
    // It has to fail outside first, otherwise success inside would prove nothing.
    EXPECT_NE(outside.status, 0);
    // The helper takes its options and host names up to "--". What follows is the command to run
    // inside, so the verify command is appended there.
    std::vector<std::string> inside{"/bin/sh", helper, "--ca", cert, "example.test", "--"};
    inside.insert(inside.end(), verify.begin(), verify.end());
    auto trusted = test::run_process(inside);
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    // openssl prints the file name followed by ": OK" for a certificate it accepts.
    EXPECT_NE(trusted.out.find(": OK"), std::string::npos) << trusted.out;
    auto hosts =
        test::run_process({"/bin/sh", helper, "example.test", "--", "/usr/bin/getent", "hosts", "example.test"});
    EXPECT_EQ(hosts.status, 0) << hosts.err;
    EXPECT_NE(hosts.out.find("127.0.0.1"), std::string::npos) << hosts.out;
    // Run after the helper, this shows that the name was not left behind in the machine's own
    // hosts.
    EXPECT_NE(test::run_process({"/usr/bin/getent", "hosts", "example.test"}).status, 0);
}

}  // namespace
}  // namespace brindlex
