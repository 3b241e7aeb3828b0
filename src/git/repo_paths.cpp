// The repository path check and the literal-pathspec runner.
#include "git/repo_paths.h"

#include <sys/stat.h>

#include "fs/git_name.h"
#include "git/git_run.h"
#include "git/text.h"

namespace brindlex::git {
namespace {

// Decides whether a path may be handed to git for a given repository, and runs git on lists of
// such paths. run_git_with_pathspecs checks every path before git starts, so one refused path
// leaves the whole list untouched, and then sends the list over standard input. The checks read
// the disk with lstat and change nothing.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// lstat reports a symbolic link itself, not its target, which the link test below depends on.
bool lstat_ok(const std::string& path, struct stat& info) { return ::lstat(path.c_str(), &info) == 0; }

}  // namespace

Result<void> check_repo_path(const std::string& root, const std::string& path) {
    // The empty test comes first because back() and front() need at least one character.
    if (path.empty() || path.back() == '/' || path.find('\0') != std::string::npos ||
        path.find(kReplacement) != std::string::npos || path.front() == '/')
        return fail(kChooseRepoFile);
    // Components as the platform's path splitting gives them: repeated separators and "."
    // inside the path vanish; a leading "." stays and is refused like "..".
    std::vector<std::string_view> names;
    auto pieces = split(path, '/');
    // "a//b/./c" yields a, b and c, while "./a" is refused at index 0.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto piece = pieces[i];
        if (piece.empty()) continue;
        if (piece == ".") {
            if (i == 0) return fail(kChooseRepoFile);
            continue;
        }
        if (piece == ".." || is_git_name(piece)) return fail(kChooseRepoFile);
        names.push_back(piece);
    }
    if (names.empty()) return fail(kChooseRepoFile);
    std::string folder = root;
    struct stat info {};
    // Covers the parents only: for "a/b/c.txt" it looks at a and a/b. A linked parent could lead
    // out of the repository, and one holding .git belongs to another repository.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        folder += "/";
        folder += names[i];
        if (!lstat_ok(folder, info)) continue;  // a folder that is gone passes
        if (S_ISLNK(info.st_mode)) return fail(kChooseRepoFile);
        struct stat dot_git {};
        if (lstat_ok(folder + "/.git", dot_git)) return fail(kChooseRepoFile);
    }
    std::string full = root + "/" + path;
    // A path that does not exist passes, so a deleted file can still be staged.
    if (lstat_ok(full, info) && S_ISDIR(info.st_mode)) return fail(kOpenNested);
    return {};
}

Result<void> run_git_with_pathspecs(const std::string& root, const std::vector<std::string>& args,
                                    const std::vector<std::string>& paths) {
    // Returns before git starts, so the command never runs with an empty path list.
    if (paths.empty()) return {};
    std::string input;
    for (const auto& path : paths) {
        TRY_VOID(check_repo_path(root, path));
        input += path;
        // Each path ends in NUL to match --pathspec-file-nul, so names with newlines or quotes
        // arrive intact.
        input.push_back('\0');
    }
    std::vector<std::string> full{"--literal-pathspecs"};
    full.insert(full.end(), args.begin(), args.end());
    full.push_back("--pathspec-from-file=-");
    full.push_back("--pathspec-file-nul");
    auto output = TRY(git_output(root, full, input));
    TRY(stdout_or_message(output, "git"));
    return {};
}

bool nothing_at(const std::string& root, const std::string& path) {
    struct stat info {};
    // A dangling link still counts as something, since lstat finds the link.
    return !lstat_ok(root + "/" + path, info);
}

}  // namespace brindlex::git
