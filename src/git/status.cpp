// The repository state read behind `git_status`: seven git runs at most, the first alone and
// the other six side by side, parsed into `GitStatus`. Every run is read-only and starts with the fsmonitor switch off.
#include "git/status.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "git/git_run.h"
#include "git/text.h"
#include "util/regular_file.h"
#include "util/utf8.h"

namespace brindlex::git {
namespace {


// The components of an absolute path, empty pieces dropped, for a component-wise comparison.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    for (auto part : split(path, '/'))
        if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

std::optional<std::string> canonical(const std::string& folder) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

constexpr std::string_view kDubious = "detected dubious ownership";

}  // namespace

nlohmann::ordered_json to_json(const GitFileChange& change) {
    nlohmann::ordered_json j;
    j["path"] = change.path;
    j["origPath"] = change.orig_path ? nlohmann::ordered_json(*change.orig_path) : nullptr;
    j["x"] = std::string(1, change.x);
    j["y"] = std::string(1, change.y);
    j["added"] = change.added;
    j["removed"] = change.removed;
    j["stagedAdded"] = change.staged_added;
    j["stagedRemoved"] = change.staged_removed;
    return j;
}

nlohmann::ordered_json to_json(const GitStatus& s) {
    auto text = [](const std::optional<std::string>& t) { return t ? nlohmann::ordered_json(*t) : nullptr; };
    nlohmann::ordered_json j;
    j["isRepo"] = s.is_repo;
    j["root"] = text(s.root);
    j["branch"] = text(s.branch);
    j["detached"] = s.detached;
    j["upstream"] = text(s.upstream);
    j["ahead"] = s.ahead;
    j["behind"] = s.behind;
    j["noCommits"] = s.no_commits;
    j["remoteUrl"] = text(s.remote_url);
    j["github"] = text(s.github);
    auto files = nlohmann::ordered_json::array();
    for (const auto& f : s.files) files.push_back(to_json(f));
    j["files"] = std::move(files);
    j["stashCount"] = s.stash_count;
    j["isWorktree"] = s.is_worktree;
    return j;
}

void parse_branch_line(std::string_view rest, GitStatus& status) {
    constexpr std::string_view kNoCommits = "No commits yet on ";
    if (rest.size() > kNoCommits.size() && starts_with(rest, kNoCommits)) {
        // The rest after it is a head like any other: a clone of an empty repository reads
        // "No commits yet on main...origin/main [gone]".
        status.no_commits = true;
        rest = trim_whitespace(rest.substr(kNoCommits.size()));
    } else if (rest.size() >= 16 && starts_with(rest, "HEAD (no branch)")) {
        status.detached = true;
        return;
    }
    std::string_view head = rest;
    std::optional<std::string_view> tracking;
    if (auto p = rest.find(" ["); p != std::string_view::npos) {
        head = rest.substr(0, p);
        std::string_view inside = rest.substr(p + 2);
        tracking = inside.empty() ? inside : inside.substr(0, inside.size() - 1);
    }
    if (auto dots = head.find("..."); dots != std::string_view::npos) {
        status.branch = std::string(head.substr(0, dots));
        status.upstream = std::string(head.substr(dots + 3));
    } else {
        status.branch = std::string(head);
    }
    if (!tracking) return;
    for (auto piece : split_on(*tracking, ", ")) {
        if (starts_with(piece, "ahead ")) status.ahead = parse_i64(piece.substr(6));
        else if (starts_with(piece, "behind ")) status.behind = parse_i64(piece.substr(7));
    }
}

void parse_porcelain(std::string_view output, GitStatus& status) {
    auto records = split(output, '\0');
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string_view record = records[i];
        if (record.size() < 3) continue;
        if (starts_with(record, "## ")) {
            parse_branch_line(record.substr(3), status);
            continue;
        }
        if (record.size() == 3) continue;
        GitFileChange change;
        change.x = record[0];
        change.y = record[1];
        change.path = std::string(record.substr(3));
        if (change.x == 'R' || change.x == 'C' || change.y == 'R' || change.y == 'C') {
            if (i + 1 < records.size()) change.orig_path = std::string(records[++i]);
        }
        if (change.x == '?' && !change.path.empty() && change.path.back() == '/') continue;
        status.files.push_back(std::move(change));
    }
}

Numstat parse_numstat(std::string_view output) {
    Numstat map;
    for (auto record : split(output, '\0')) {
        auto tab1 = record.find('\t');
        if (tab1 == std::string_view::npos) continue;
        auto tab2 = record.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) continue;
        map.insert_or_assign(std::string(record.substr(tab2 + 1)),
                             std::make_pair(parse_i64(record.substr(0, tab1)),
                                            parse_i64(record.substr(tab1 + 1, tab2 - tab1 - 1))));
    }
    return map;
}

namespace {

std::vector<std::string> numstat_args(bool cached) {
    std::vector<std::string> args = read_only({"diff", "--numstat", "-z", "--no-renames"});
    if (cached) args.push_back("--cached");
    return args;
}

// A numstat walk that could not run or failed counts no lines.
Numstat numstat_of(Result<CommandOutput> output) {
    if (!output.ok()) return {};
    return parse_numstat(output->stdout_text);
}

}  // namespace

Numstat read_numstat(const std::string& folder, bool cached) { return numstat_of(git_output(folder, numstat_args(cached))); }

std::int64_t untracked_line_count(const std::string& path) {
    // Opened without following a link and without blocking, then checked on the open file: a
    // file swapped for a FIFO after git listed it cannot stall the status poll.
    auto opened = open_regular_file_nofollow_if_present(path);
    if (!opened.ok() || !*opened) return 0;
    int fd = (*opened)->get();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size >= 2'000'000) return 0;
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() >= 2'000'000) return 0;
    }
    if (content.empty() || !is_valid_utf8(content)) return 0;
    std::int64_t lines = 0;
    for (char c : content)
        if (c == '\n') ++lines;
    if (content.back() != '\n') ++lines;
    return lines;
}

std::optional<std::string> github_repo_from_remote(std::string_view address) {
    std::string_view rest = trim_whitespace(address);
    while (ends_with(rest, ".git")) rest.remove_suffix(4);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    static constexpr std::string_view kPrefixes[] = {"git@github.com:", "https://github.com/",
                                                     "ssh://git@github.com/", "http://github.com/"};
    bool matched = false;
    for (auto prefix : kPrefixes) {
        if (starts_with(rest, prefix)) {
            rest.remove_prefix(prefix.size());
            matched = true;
            break;
        }
    }
    if (!matched) return std::nullopt;
    auto parts = split(rest, '/');
    if (parts.size() != 2) return std::nullopt;
    return std::string(parts[0]) + "/" + std::string(parts[1]);
}

Result<GitStatus> read_git_status(const std::string& folder) {
    GitStatus status;
    auto top = TRY(git_output(folder, read_only({"rev-parse", "--show-toplevel"})));
    if (top.status != 0) {
        // A repository owned by another user: git refuses it, and so does every later command;
        // "not a repository" would send the user to `git init`, which changes nothing there.
        if (top.stderr_text.find(kDubious) != std::string::npos)
            return fail(std::string(trim_whitespace(top.stderr_text)));
        return status;
    }
    std::string top_level = top.stdout_text;
    while (!top_level.empty() && top_level.back() == '\n') top_level.pop_back();
    auto resolved = canonical(folder);
    if (!resolved || components(*resolved) != components(top_level)) {
        status.root = top_level;
        return status;
    }
    status.is_repo = true;
    status.root = folder;

    // Only the merge below needs the status records; the other reads start now, side by side
    // with it, and each keeps its own failure rule when its answer is taken.
    auto worktree_walk = git_output_async(folder, numstat_args(false));
    auto index_walk = git_output_async(folder, numstat_args(true));
    auto remote_read = git_output_async(folder, read_only({"remote", "get-url", "origin"}));
    auto stash_read = git_output_async(folder, read_only({"stash", "list"}));
    auto dirs_read = git_output_async(folder, read_only({"rev-parse", "--git-dir", "--git-common-dir"}));

    auto porcelain = TRY(git_output(folder, read_only({"status", "--porcelain=v1", "-z", "-b", "--untracked-files=all"})));
    if (porcelain.status != 0) return stdout_or_message(porcelain, "git").error();
    parse_porcelain(porcelain.stdout_text, status);

    Numstat worktree = numstat_of(worktree_walk.get());
    Numstat index = numstat_of(index_walk.get());
    for (auto& file : status.files) {
        if (auto it = worktree.find(file.path); it != worktree.end()) {
            file.added = it->second.first;
            file.removed = it->second.second;
        }
        if (auto it = index.find(file.path); it != index.end()) {
            file.staged_added = it->second.first;
            file.staged_removed = it->second.second;
        }
        if (file.x == '?') file.added = untracked_line_count(folder + "/" + file.path);
    }

    if (auto remote = remote_read.get(); remote.ok() && remote->status == 0) {
        status.remote_url = std::string(trim_whitespace(remote->stdout_text));
        status.github = github_repo_from_remote(*status.remote_url);
    }
    if (auto stashes = stash_read.get(); stashes.ok()) {
        status.stash_count = static_cast<std::int64_t>(lines_of(stashes->stdout_text).size());
    }
    if (auto dirs = dirs_read.get(); dirs.ok()) {
        auto lines = lines_of(dirs->stdout_text);
        status.is_worktree = lines.size() == 2 && lines[0] != lines[1];
    }
    return status;
}

}  // namespace brindlex::git
