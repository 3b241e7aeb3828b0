// git_branches, git_checkout and git_branch_summary.
#include "git/branches.h"

#include "git/git_run.h"
#include "git/text.h"
#include "util/utf8.h"

namespace brindlex::git {

// Turns git's output into branch lists and summaries, and switches branches. git_branches passes
// each output line to parse_branch_record, which relies on the field order of that format string.
// git_branch_summary picks a base, derives one range for diff and one for log, and collects their
// text. Listing and switching hand git's errors to the caller, while the summary leaves a failed
// part empty.
nlohmann::ordered_json to_json(const GitBranch& b) {
    nlohmann::ordered_json j;
    j["name"] = b.name;
    j["remote"] = b.remote;
    j["current"] = b.current;
    j["upstream"] = b.upstream ? nlohmann::ordered_json(*b.upstream) : nullptr;
    j["date"] = b.date;
    j["subject"] = b.subject;
    return j;
}

nlohmann::ordered_json to_json(const BranchSummary& s) {
    nlohmann::ordered_json j;
    j["base"] = s.base ? nlohmann::ordered_json(*s.base) : nullptr;
    j["log"] = s.log;
    j["stat"] = s.stat;
    j["diff"] = s.diff;
    return j;
}

std::optional<GitBranch> parse_branch_record(std::string_view line) {
    auto parts = split(line, '\x1f');
    if (parts.size() < 5) return std::nullopt;
    std::string_view ref = parts[0];
    // "refs/heads/" is 11 characters long, so the substr(11) below cannot start past the end;
    // "refs/heads/topic" gives "topic".
    if (ref.size() < 11) return std::nullopt;
    GitBranch b;
    if (starts_with(ref, "refs/heads/")) {
        b.name = std::string(ref.substr(11));
    } else if (ref.size() >= 13 && starts_with(ref, "refs/remotes/")) {
        std::string_view rest = ref.substr(13);
        // "refs/remotes/origin/HEAD" is a pointer to the remote's default branch, not a branch to
        // switch to.
        if (rest.size() >= 5 && ends_with(rest, "/HEAD")) return std::nullopt;
        b.name = std::string(rest);
        b.remote = true;
    } else {
        return std::nullopt;
    }
    b.current = parts[1] == "*";
    // A branch that tracks nothing has an empty field here; leaving it unset makes to_json write
    // null instead of "".
    if (!parts[2].empty()) b.upstream = std::string(parts[2]);
    b.date = std::string(parts[3]);
    b.subject = std::string(parts[4]);
    return b;
}

Result<std::vector<GitBranch>> git_branches(const std::string& cwd) {
    auto out = TRY(run_git(
        cwd, read_only(
                 {"for-each-ref", "--sort=-committerdate",
                  "--format=%(refname)%1f%(HEAD)%1f%(upstream:short)%1f%(committerdate:relative)%1f%(contents:subject)",
                  "refs/heads", "refs/remotes"})));
    std::vector<GitBranch> branches;
    for (auto line : lines_of(out))
        if (auto b = parse_branch_record(line)) branches.push_back(std::move(*b));
    return branches;
}

Result<void> git_checkout(const std::string& cwd, const std::string& branch, bool create, bool remote) {
    // -c takes the next argument as the new name; a name to switch to comes after the marker,
    // so a remote branch "origin/--orphan=x" never becomes an option.
    if (create) {
        TRY(run_git(cwd, {"switch", "-c", branch}));
        return {};
    }
    if (remote) {
        auto slash = branch.find('/');
        // Only the part up to the first slash is cut, so "origin/feature/x" becomes "feature/x".
        std::string local = slash == std::string::npos ? branch : branch.substr(slash + 1);
        // An existing local branch is preferred. Any failure here falls through to creating a
        // tracking branch, and the caller then sees only the second command's error.
        if (run_git(cwd, {"switch", "--end-of-options", local}).ok()) return {};
        TRY(run_git(cwd, {"switch", "-c", local, "--track", "--end-of-options", branch}));
        return {};
    }
    TRY(run_git(cwd, {"switch", "--end-of-options", branch}));
    return {};
}

std::string cut_summary_diff(std::string diff) {
    if (diff.size() <= kSummaryDiffLimit) return diff;
    // The marker is added after the cut, so a shortened result can be longer than the limit; a
    // diff of exactly 60,000 bytes comes back whole.
    std::string cut(cut_utf8(diff, kSummaryDiffLimit));
    cut += kDiffCutMarker;
    return cut;
}

BranchSummary git_branch_summary(const std::string& cwd) {
    BranchSummary summary;
    std::optional<std::string> base;
    if (auto head = run_git(cwd, read_only({"symbolic-ref", "--short", "refs/remotes/origin/HEAD"})); head.ok()) {
        base = std::string(trim_whitespace(*head));
    } else {
        for (const char* candidate : {"origin/main", "origin/master", "main", "master"}) {
            auto probe = git_output(cwd, read_only({"rev-parse", "--verify", "--quiet", candidate}));
            if (probe.ok() && probe->status == 0) {
                base = candidate;
                break;
            }
        }
    }
    // With three dots, diff starts at the merge base, so later commits on the base don't appear.
    // Without a base, the last commit stands in.
    std::string range = base ? *base + "...HEAD" : "HEAD~1...HEAD";
    std::string log_range;
    for (std::size_t i = 0; i < range.size(); ++i) {
        // For log, three dots would also list commits found only on the base, so
        // "origin/main...HEAD" becomes "origin/main..HEAD". The extra step of 2 plus the loop's
        // own skips all three dots.
        if (range.compare(i, 3, "...") == 0) {
            log_range += "..";
            i += 2;
        } else {
            log_range += range[i];
        }
    }
    // The base comes from the repository's own refs: it follows the end-of-options marker so a
    // ref named like an option stays a revision.
    auto text = [&](std::vector<std::string> args) {
        // A failure, such as HEAD~1 in a repository with a single commit, empties only this part.
        auto out = run_git(cwd, read_only(std::move(args)));
        return out.ok() ? std::move(out).value() : std::string();
    };
    summary.log = text({"log", "--format=- %s%n%b", "--end-of-options", log_range});
    summary.stat = text({"diff", "--stat", "--end-of-options", range});
    summary.diff = cut_summary_diff(text({"diff", "--no-color", "--no-ext-diff", "--end-of-options", range}));
    if (base) {
        // The prefix is dropped only for display; the ranges above needed the full name
        // "origin/main".
        std::string_view b = *base;
        while (starts_with(b, "origin/")) b.remove_prefix(7);
        summary.base = std::string(b);
    }
    return summary;
}

}  // namespace brindlex::git
