// The eight gh commands.
#include "git/github.h"

#include "git/git_run.h"
#include "util/process/runner.h"
#include "util/utf8.h"

namespace brindlex::git {
namespace {

// Runs gh for sign-in, pull requests and repositories, and hands its answers on as parsed JSON or
// text. Listing and viewing ask gh for fixed field sets and pass the output through parse_json,
// which turns the parser's exception into an ordinary failure. The commands that change something
// go through run_gh, so a non-zero exit becomes an error text. Work on a repository runs in cwd,
// while the account queries run in the home folder.
Result<nlohmann::json> parse_json(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        std::string what = e.what();
        // Drops the library's tag: "[json.exception.parse_error.101] parse error at..." becomes
        // "parse error at...". The +2 skips the bracket and the space.
        if (auto pos = what.find("] "); what.rfind("[json.exception", 0) == 0 && pos != std::string::npos)
            what = what.substr(pos + 2);
        return fail(what);
    }
}

}  // namespace

nlohmann::ordered_json to_json(const GhAuth& a) {
    nlohmann::ordered_json j;
    j["installed"] = a.installed;
    // A missing value is written as null, so the three keys are present in every reply.
    j["user"] = a.user ? nlohmann::ordered_json(*a.user) : nullptr;
    j["avatar"] = a.avatar ? nlohmann::ordered_json(*a.avatar) : nullptr;
    return j;
}

GhAuth parse_gh_user(std::string_view output) {
    GhAuth auth{true, std::nullopt, std::nullopt};
    std::string_view text = trim_whitespace(output);
    auto tab = text.find('\t');
    // Without a tab, find gives npos and substr takes the whole text as the user. "ann\tpic" gives
    // user "ann" and avatar "pic".
    auth.user = std::string(text.substr(0, tab));
    if (tab != std::string_view::npos) auth.avatar = std::string(text.substr(tab + 1));
    return auth;
}

GhAuth gh_auth() {
    // Three answers are possible: gh not found (installed false), gh present but the query failed
    // (installed true, no user), and signed in.
    if (!find_on_path("gh")) return GhAuth{};
    auto out = run_gh(home_folder(), {"api", "user", "--jq", kAuthFilter});
    if (!out.ok()) return GhAuth{true, std::nullopt, std::nullopt};
    return parse_gh_user(*out);
}

Result<nlohmann::json> gh_pr_view(const std::string& cwd) {
    // gh_output rather than run_gh, because a non-zero exit must become null here and not an
    // error.
    auto out = TRY(gh_output(cwd, {"pr", "view", "--json", kPrViewFields}));
    if (out.status != 0) return nlohmann::json(nullptr);
    return parse_json(out.stdout_text);
}

Result<nlohmann::json> gh_pr_list(const std::string& cwd) {
    return parse_json(TRY(run_gh(cwd, {"pr", "list", "--limit", "30", "--json", kPrListFields})));
}

Result<std::string> gh_pr_create(const std::string& cwd, const std::string& title, const std::string& body, bool draft,
                                 const std::optional<std::string>& base) {
    // gh takes the next argument as a flag's value whatever it begins with, so a title
    // "--draft" arrives as the title.
    std::vector<std::string> args{"pr", "create", "--title", title, "--body", body};
    if (draft) args.push_back("--draft");
    // An empty base counts as absent, so gh chooses the target branch itself.
    if (base && !base->empty()) {
        args.push_back("--base");
        args.push_back(*base);
    }
    auto out = TRY(run_gh(cwd, args));
    // gh ends its output with a newline; trimming leaves text the caller can use as it is.
    return std::string(trim_whitespace(out));
}

const char* merge_flag(std::string_view method) {
    if (method == "rebase") return "--rebase";
    if (method == "merge") return "--merge";
    return "--squash";
}

Result<std::string> gh_pr_merge(const std::string& cwd, const std::string& method) {
    // No pull request is named, so gh takes the one of the branch checked out in cwd.
    return run_gh(cwd, {"pr", "merge", merge_flag(method), "--delete-branch"});
}

Result<void> gh_pr_checkout(const std::string& cwd, std::uint64_t number) {
    TRY(run_gh(cwd, {"pr", "checkout", std::to_string(number)}));
    return {};
}

Result<std::string> gh_repo_create(const std::string& cwd, const std::string& name, bool is_private) {
    // The flags first, then "--" and the name: a name "--help" must stay a name.
    return run_gh(cwd, {"repo", "create", is_private ? "--private" : "--public", "--source", ".", "--remote", "origin",
                        "--push", "--", name});
}

Result<nlohmann::json> gh_repo_list(std::optional<std::uint32_t> limit) {
    return parse_json(TRY(run_gh(
        home_folder(), {"repo", "list", "--limit", std::to_string(limit.value_or(200)), "--json", kRepoListFields})));
}

}  // namespace brindlex::git
