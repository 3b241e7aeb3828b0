// The repository state read behind `git_status`: the top-level check, then status, the numstat
// walks (the worktree's in parts for a large index), remote, stash list and the worktree check
// side by side, parsed into `GitStatus`. Every run is read-only and starts with the fsmonitor switch off.
#include "git/status.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "git/git_run.h"
#include "git/text.h"
#include "util/fd_io.h"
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
        if (starts_with(piece, "ahead "))
            status.ahead = parse_i64(piece.substr(6));
        else if (starts_with(piece, "behind "))
            status.behind = parse_i64(piece.substr(7));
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
        map.insert_or_assign(
            std::string(record.substr(tab2 + 1)),
            std::make_pair(parse_i64(record.substr(0, tab1)), parse_i64(record.substr(tab1 + 1, tab2 - tab1 - 1))));
    }
    return map;
}

namespace {

std::vector<std::string> numstat_args(bool cached) {
    std::vector<std::string> args = read_only({"diff", "--numstat", "-z", "--no-renames"});
    if (cached) args.push_back("--cached");
    return args;
}

// A numstat walk that could not run counts no lines.
Numstat numstat_of(Result<CommandOutput> output) {
    if (!output.ok()) return {};
    return parse_numstat(output->stdout_text);
}

// Below this size of the index (about 10,000 entries) one walk is as quick as several.
constexpr off_t kSplitIndexBytes = 1 << 20;
constexpr std::size_t kWorktreeWalkParts = 4;

// The worktree walk reads and diffs every changed file on one core; a large index is walked in
// parts side by side instead. Not when the environment changes what a pathspec means.
bool split_worktree_walk(const std::string& folder) {
    for (const char* name :
         {"GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS", "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS"})
        if (const char* set = std::getenv(name); set && *set) return false;
    struct stat index {};
    return ::stat((folder + "/.git/index").c_str(), &index) == 0 && S_ISREG(index.st_mode) &&
           index.st_size >= kSplitIndexBytes;
}

std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    struct Closer {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, Closer> dir(::opendir(folder.c_str()));
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

std::string glob_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '*' || c == '?' || c == '[' || c == ']') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::vector<std::vector<std::string>> worktree_walk_pathspecs(const std::vector<std::string>& top_names,
                                                              std::size_t parts) {
    // The repository's own .git is never a path of the index.
    std::vector<std::string_view> names;
    for (const auto& name : top_names)
        if (name != ".git") names.push_back(name);
    if (names.size() < 2 || parts < 2) return {};
    // The prefix every top-level name shares; the parts split on the byte after it.
    std::string_view prefix = names[0];
    for (const auto& name : names) {
        std::size_t n = 0;
        while (n < prefix.size() && n < name.size() && prefix[n] == name[n]) ++n;
        prefix = prefix.substr(0, n);
    }
    std::size_t weight[256] = {};
    std::size_t total = 0;
    for (const auto& name : names) {
        if (name.size() <= prefix.size()) continue;
        ++weight[static_cast<unsigned char>(name[prefix.size()])];
        ++total;
    }
    // Byte ranges 1..255 cut where the running count of names passes each share; a bracket never
    // matches "/", so every part holds paths whose next byte is not one.
    const std::string head = glob_escaped(prefix);
    std::vector<std::vector<std::string>> specs;
    unsigned from = 1;
    std::size_t seen = 0;
    for (unsigned byte = 1; byte <= 255; ++byte) {
        seen += weight[byte];
        bool cut =
            byte == 255 || (specs.size() + 1 < parts && weight[byte] > 0 && seen * parts >= total * (specs.size() + 1));
        if (!cut) continue;
        std::string range =
            "[\\" + std::string(1, static_cast<char>(from)) + "-\\" + std::string(1, static_cast<char>(byte)) + "]";
        specs.push_back({":(glob)" + head + range + "*", ":(glob)" + head + range + "*/**"});
        from = byte + 1;
    }
    // Everything else: outside the prefix, the prefix itself, and what lies below "prefix/".
    if (!prefix.empty()) specs.push_back({":(exclude,glob)" + head + "[!/]*", ":(exclude,glob)" + head + "[!/]*/**"});
    return specs;
}

Numstat read_numstat(const std::string& folder, bool cached) {
    return numstat_of(git_output(folder, numstat_args(cached)));
}

std::int64_t untracked_line_count(const std::string& path) {
    // Opened without following a link and without blocking, then checked on the open file: a
    // file swapped for a FIFO after git listed it cannot stall the status poll.
    auto opened = open_regular_file_nofollow_if_present(path);
    if (!opened.ok() || !*opened) return 0;
    int fd = (*opened)->get();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size >= 2'000'000) return 0;
    auto bytes = read_at_most(fd, 2'000'000);
    if (!bytes.ok() || bytes->size() >= 2'000'000) return 0;
    const std::string& content = *bytes;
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
    static constexpr std::string_view kPrefixes[] = {"git@github.com:", "https://github.com/", "ssh://git@github.com/",
                                                     "http://github.com/"};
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

namespace {

using Run = std::future<Result<CommandOutput>>;

// Every read after the top-level check, started together: only the merge needs the status
// records, and each read keeps its own failure rule when its answer is taken.
struct StatusReads {
    Run porcelain;
    std::vector<Run> worktree_walks;
    Run index_walk, remote, stashes, dirs;
};

StatusReads start_reads(const std::string& folder) {
    StatusReads reads;
    reads.porcelain =
        git_output_async(folder, read_only({"status", "--porcelain=v1", "-z", "-b", "--untracked-files=all"}));
    auto parts = split_worktree_walk(folder) ? worktree_walk_pathspecs(folder_names(folder), kWorktreeWalkParts)
                                             : std::vector<std::vector<std::string>>{};
    if (parts.empty()) parts.emplace_back();
    for (auto& pathspecs : parts) {
        auto args = numstat_args(false);
        if (!pathspecs.empty()) args.push_back("--");
        args.insert(args.end(), pathspecs.begin(), pathspecs.end());
        reads.worktree_walks.push_back(git_output_async(folder, args));
    }
    reads.index_walk = git_output_async(folder, numstat_args(true));
    reads.remote = git_output_async(folder, read_only({"remote", "get-url", "origin"}));
    reads.stashes = git_output_async(folder, read_only({"stash", "list"}));
    reads.dirs = git_output_async(folder, read_only({"rev-parse", "--git-dir", "--git-common-dir"}));
    return reads;
}

// A folder with its own .git is almost always a repository's top: its reads start beside the
// check rather than after it (and are dropped when the check says otherwise). Below a
// repository's top nothing starts before the check, so a subfolder never pays for a status.
bool has_own_git_entry(const std::string& folder) {
    struct stat entry {};
    return ::lstat((folder + "/.git").c_str(), &entry) == 0;
}

}  // namespace

Result<GitStatus> read_git_status(const std::string& folder) {
    GitStatus status;
    std::optional<StatusReads> early;
    if (has_own_git_entry(folder)) early = start_reads(folder);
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

    StatusReads reads = early ? std::move(*early) : start_reads(folder);
    auto porcelain = TRY(reads.porcelain.get());
    if (porcelain.status != 0) return stdout_or_message(porcelain, "git").error();
    parse_porcelain(porcelain.stdout_text, status);

    // The parts name disjoint paths; one that could not run leaves every count at 0, as a
    // single walk that could not run does.
    Numstat worktree;
    bool walked = true;
    for (auto& walk : reads.worktree_walks) {
        auto output = walk.get();
        if (!output.ok()) walked = false;
        if (walked) worktree.merge(numstat_of(std::move(output)));
    }
    if (!walked) worktree.clear();
    Numstat index = numstat_of(reads.index_walk.get());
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

    if (auto remote = reads.remote.get(); remote.ok() && remote->status == 0) {
        status.remote_url = std::string(trim_whitespace(remote->stdout_text));
        status.github = github_repo_from_remote(*status.remote_url);
    }
    if (auto stashes = reads.stashes.get(); stashes.ok()) {
        status.stash_count = static_cast<std::int64_t>(lines_of(stashes->stdout_text).size());
    }
    if (auto dirs = reads.dirs.get(); dirs.ok()) {
        auto lines = lines_of(dirs->stdout_text);
        status.is_worktree = lines.size() == 2 && lines[0] != lines[1];
    }
    return status;
}

}  // namespace brindlex::git
