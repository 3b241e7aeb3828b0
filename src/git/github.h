// GitHub through `gh`: sign-in, pull requests of the current branch and the repository,
// publishing a repository and listing the user's. gh keeps the sign-in; JSON it prints is
// handed on unchanged.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace brindlex::git {

inline constexpr const char* kPrViewFields =
    "number,title,state,url,isDraft,reviewDecision,mergeStateStatus,statusCheckRollup,headRefName,baseRefName,"
    "additions,deletions,comments";
inline constexpr const char* kPrListFields = "number,title,headRefName,author,isDraft,updatedAt,url";
inline constexpr const char* kRepoListFields = "nameWithOwner,description,updatedAt,isPrivate,primaryLanguage";
inline constexpr const char* kAuthFilter = ".login + \"\\t\" + .avatar_url";

struct GhAuth {
    bool installed = false;
    std::optional<std::string> user, avatar;
};
nlohmann::ordered_json to_json(const GhAuth& auth);
// The user query's output: login, a tab, the avatar address.
GhAuth parse_gh_user(std::string_view output);

GhAuth gh_auth();
Result<nlohmann::json> gh_pr_view(const std::string& cwd);  // null when gh answers no pull request
Result<nlohmann::json> gh_pr_list(const std::string& cwd);
Result<std::string> gh_pr_create(const std::string& cwd, const std::string& title, const std::string& body, bool draft,
                                 const std::optional<std::string>& base);
Result<std::string> gh_pr_merge(const std::string& cwd, const std::string& method);
Result<void> gh_pr_checkout(const std::string& cwd, std::uint64_t number);
Result<std::string> gh_repo_create(const std::string& cwd, const std::string& name, bool is_private);
Result<nlohmann::json> gh_repo_list(std::optional<std::uint32_t> limit);

// "--rebase", "--merge", else "--squash".
const char* merge_flag(std::string_view method);

}  // namespace brindlex::git
