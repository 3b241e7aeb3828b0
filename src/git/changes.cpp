// Staging, unstaging and discarding: validate everything against a fresh state first, then
// change the repository in the fixed order reset, restore, Trash.
#include "git/changes.h"

#include <algorithm>
#include <set>

#include "git/repo_paths.h"
#include "git/status.h"
#include "platform/trash.h"

namespace brindlex::git {
namespace {

// Stages, unstages and discards files by path. Both entry points get their state from
// repository_state, which refuses a folder that is not a repository, and match the requested paths
// against it before any command that changes something. Staging and unstaging end in one git
// command; discarding first sorts the paths into reset, restore and trash lists, then works
// through them. Nothing is rolled back if a later step fails.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool names_back(const GitFileChange& file) {
    // A name that was not UTF-8 arrives with U+FFFD in it and cannot be named back to git.
    return file.path.find(kReplacement) == std::string::npos &&
           (!file.orig_path || file.orig_path->find(kReplacement) == std::string::npos);
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

Result<GitStatus> repository_state(const std::string& root) {
    auto state = TRY(read_git_status(root));
    if (!state.is_repo) return fail(kOpenRoot);
    return state;
}

}  // namespace

Result<void> update_index_paths(const std::string& root, const std::vector<std::string>& paths, bool stage) {
    auto state = TRY(repository_state(root));
    std::vector<std::string> selection;
    for (const auto& file : state.files) {
        if (paths.empty() ? !names_back(file) : !contains(paths, file.path)) continue;
        char side = stage ? file.y : file.x;
        // x is the index side and y the working-tree side. An untracked file can be staged but not
        // unstaged; a file with x 'M' and y ' ' can be unstaged but has nothing left to stage.
        bool selected = stage ? (file.y != ' ' || file.x == '?') : (file.x != ' ' && file.x != '?');
        if (!selected) continue;
        selection.push_back(file.path);
        // For a rename from a to b, both names go to git, so the removal of a and the addition of
        // b move together.
        if (side == 'R' && file.orig_path) selection.push_back(*file.orig_path);
    }
    // One listed path without a change on the wanted side stops the whole request before git runs.
    // The old name of a selected rename counts as selected.
    for (const auto& path : paths)
        if (!contains(selection, path)) return fail(kChangesMoved);
    if (stage) return run_git_with_pathspecs(root, {"add", "-A"}, selection);
    return run_git_with_pathspecs(root, {"reset", "-q"}, selection);
}

Result<void> discard_changes(const std::string& root, const std::vector<std::string>& tracked,
                             const std::vector<std::string>& untracked) {
    auto state = TRY(repository_state(root));
    std::vector<std::string> reset;
    std::set<std::string> restore, trash;
    // Only fills the three lists, so a mismatch in any path, tracked or untracked, returns before
    // the repository is touched.
    auto check = [&](const std::string& path, bool in_untracked) -> Result<void> {
        TRY_VOID(check_repo_path(root, path));
        auto entry = std::find_if(state.files.begin(), state.files.end(),
                                  [&](const GitFileChange& f) { return f.path == path; });
        if (entry == state.files.end()) return fail(kFileListChanged);
        switch (entry->x) {
            case 'A':
            case '?':
                if (!in_untracked) return fail(kFileListChanged);
                // An added file is in the index and must leave it first; a '?' file is not there,
                // so it only goes to the Trash.
                if (entry->x == 'A') reset.push_back(path);
                trash.insert(path);
                break;
            case 'C':
                if (in_untracked) return fail(kFileListChanged);
                // HEAD has no version of a copy's new path, so there is nothing to restore; the
                // source of the copy is left alone.
                reset.push_back(path);
                trash.insert(path);
                break;
            case 'R':
                if (in_untracked || !entry->orig_path) return fail(kFileListChanged);
                TRY_VOID(check_repo_path(root, *entry->orig_path));
                // Restoring the old path must not overwrite what is there now.
                if (!nothing_at(root, *entry->orig_path)) return fail(kFileListChanged);
                // For a rename from a to b, b is reset and trashed while a comes back from HEAD.
                reset.push_back(path);
                restore.insert(*entry->orig_path);
                trash.insert(path);
                break;
            default:
                if (in_untracked) return fail(kFileListChanged);
                // Covers changes in the working tree alone too, where x is ' '.
                restore.insert(path);
        }
        return {};
    };
    for (const auto& path : tracked) TRY_VOID(check(path, false));
    for (const auto& path : untracked) TRY_VOID(check(path, true));

    // Trashing comes last, so if reset or restore fails, the files are still in place.
    TRY_VOID(run_git_with_pathspecs(root, {"reset", "-q"}, reset));
    TRY_VOID(run_git_with_pathspecs(root, {"restore", "--staged", "--worktree", "--source=HEAD"},
                                    std::vector<std::string>(restore.begin(), restore.end())));
    for (const auto& path : trash) {
        // Checked again because git has run since the first check. A file already gone counts as
        // discarded; a failed move ends the loop with earlier files already in the Trash.
        TRY_VOID(check_repo_path(root, path));
        if (nothing_at(root, path)) continue;
        auto moved = platform::move_to_trash(root + "/" + path);
        if (!moved.ok()) return fail("Could not move " + path + " to the Trash: " + moved.message());
    }
    return {};
}

}  // namespace brindlex::git
