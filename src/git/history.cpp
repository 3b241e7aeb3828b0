// git_diff, git_show and git_log. Every run is read-only: fsmonitor off, no external diff.
#include "git/history.h"

#include "git/git_run.h"
#include "git/repo_paths.h"
#include "git/text.h"
#include "util/utf8.h"

namespace brindlex::git {

// Reads diffs, single commits and the log from git and turns the log into records. git_log makes
// three runs: the log itself, the commits that no remote-tracking branch contains, and the list of
// remotes. parse_log_record combines them into one GitCommit per piece. Only a failed log run
// fails the command; the other two merely feed the pushed flag.
nlohmann::ordered_json to_json(const GitCommit& c) {
    nlohmann::ordered_json j;
    j["sha"] = c.sha;
    j["short"] = c.short_sha;
    j["author"] = c.author;
    j["date"] = c.date;
    j["subject"] = c.subject;
    j["refs"] = c.refs;
    j["pushed"] = c.pushed;
    return j;
}

Result<std::string> git_diff(const std::string& cwd, const std::optional<std::string>& path, bool staged,
                             bool untracked) {
    // Checked before either mode runs, which matters most for the --no-index diff: it reads the
    // file by path, whether or not the repository knows it.
    if (path) TRY_VOID(check_repo_path(cwd, *path));
    if (!untracked) {
        // --literal-pathspecs is an option of git itself, so it must stand before "diff". With it
        // a file named "*.c" matches only itself.
        std::vector<std::string> args = read_only({"--literal-pathspecs", "diff", "--no-color", "--no-ext-diff", "-M"});
        if (staged) args.push_back("--cached");
        if (path) {
            // Keeps git from reading a path as a revision when a branch has the same name.
            args.push_back("--");
            args.push_back(*path);
        }
        return run_git(cwd, args);
    }
    if (!path) return fail("Choose a file");
    // An empty old side makes every line an addition. git_output is used because run_git would
    // treat exit status 1 as a failure.
    auto output = TRY(
        git_output(cwd, read_only({"diff", "--no-color", "--no-ext-diff", "--no-index", "--", "/dev/null", *path})));
    // git answers 1 when there are differences, the usual case for a new file; it also answers
    // 1, with nothing on standard output, when it cannot read the file at all.
    if (output.status >= 2 || (output.status != 0 && output.stdout_text.empty() && !output.stderr_text.empty()))
        return fail(std::move(output.stderr_text));
    return std::move(output.stdout_text);
}

Result<std::string> git_show(const std::string& cwd, const std::string& sha) {
    // The separator follows the full message on a line of its own, so a reader can tell header
    // from patch.
    return run_git(
        cwd, read_only({"show", "--no-color", std::string("--format=%H%n%an <%ae>%n%ar%n%n%B%n") + kShowSeparator, "-M",
                        "--end-of-options", sha}));
}

std::optional<GitCommit> parse_log_record(std::string_view piece, bool has_remote,
                                          const std::set<std::string, std::less<>>& unpushed) {
    // git writes a newline after each record, so every piece but the first begins with one; left
    // in place it would become part of the sha. The piece after the last record is only that
    // newline and is dropped by the field count.
    auto fields = split(trim_whitespace(piece), '\x1f');
    if (fields.size() < 6) return std::nullopt;
    GitCommit c{std::string(fields[0]),
                std::string(fields[1]),
                std::string(fields[2]),
                std::string(fields[3]),
                std::string(fields[4]),
                std::string(fields[5]),
                false};
    // With no remote configured nothing counts as pushed, whatever the set holds.
    c.pushed = has_remote && !unpushed.contains(c.sha);
    return c;
}

Result<std::vector<GitCommit>> git_log(const std::string& cwd, std::uint32_t limit) {
    // The control characters 0x1F between fields and 0x1E after records let subjects contain
    // spaces, tabs or punctuation without shifting the fields.
    auto log = TRY(run_git(
        cwd, read_only({"log", "-n" + std::to_string(limit), "--format=%H%x1f%h%x1f%an%x1f%ar%x1f%s%x1f%D%x1e"})));
    std::set<std::string, std::less<>> unpushed;
    if (auto revs = run_git(cwd, read_only({"rev-list", "HEAD", "--not", "--remotes", "-n", "500"})); revs.ok())
        for (auto line : lines_of(*revs)) unpushed.emplace(line);
    bool has_remote = false;
    if (auto remotes = run_git(cwd, read_only({"remote"})); remotes.ok())
        has_remote = !trim_whitespace(*remotes).empty();
    std::vector<GitCommit> commits;
    for (auto piece : split(log, '\x1e'))
        if (auto commit = parse_log_record(piece, has_remote, unpushed)) commits.push_back(std::move(*commit));
    return commits;
}

}  // namespace brindlex::git
