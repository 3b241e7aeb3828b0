// One folder level for the file tree, and the project index for quick open and mentions.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

#include <unicode/ucasemap.h>

#include "fs/path_checks.h"
#include "fs/project_files.h"
#include "fs/walk_filters.h"
#include "fs/walker.h"
#include "fs/workspace_rule.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Lists one folder for display and gathers the project's file paths for searching. Both take their
// ignore decisions from IgnoreWalker: the listing walks one level to learn which names are
// visible, then reads the directory itself so that it can also show and mark the others, while the
// index advances several walks in turn until a shared budget is spent. Listing rows are sorted by
// a lowercase key with folders first; index paths are relative to the canonical root and sorted by
// their bytes.
std::string join(const std::string& folder, std::string_view name) {
    if (folder.empty() || folder.back() == '/') return folder + std::string(name);
    return folder + "/" + std::string(name);
}

// The way down to a workspace folder is never hidden: the folder itself and every folder above.
bool leads_to_workspace(const std::string& path, const std::vector<std::string>& workspaces) {
    for (const auto& workspace : workspaces)
        if (lies_under(workspace, path)) return true;
    return false;
}

// closedir also closes the descriptor given to fdopendir, so that descriptor must not be closed
// separately once the stream exists.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// Gives the lowercase form used as a sort key, or the name unchanged when ICU cannot open its map
// or convert the text; sorting then still works, but by the original letters.
std::string lower_for_sorting(std::string_view name) {
    struct MapCloser {
        void operator()(UCaseMap* map) const { ucasemap_close(map); }
    };
    // Opened on a thread's first call and kept until the thread ends. A failed open is kept too,
    // as null, and is not tried again on that thread.
    thread_local std::unique_ptr<UCaseMap, MapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* opened = ucasemap_open("", 0, &status);  // the root locale
        return std::unique_ptr<UCaseMap, MapCloser>(U_SUCCESS(status) ? opened : nullptr);
    }();
    if (!map || name.empty()) return std::string(name);
    std::string out(name.size() + 8, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), name.data(),
                                              static_cast<int32_t>(name.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(name);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::string(name);
}

Result<std::vector<FsEntry>> list_directory(const std::string& root, const std::string& dir, bool show_ignored,
                                            const std::optional<std::vector<std::string>>& folders) {
    CheckedPath checked = TRY(check_project_path(root, dir));
    std::vector<std::string> workspaces;
    // Relative workspace folders are taken from the root, so that they can be compared with the
    // joined entry paths below.
    if (folders)
        for (const auto& folder : *folders) workspaces.push_back(is_absolute(folder) ? folder : join(root, folder));

    // The names the ignore rules leave visible. What is in the directory but not in this set
    // counts as ignored.
    std::unordered_set<std::string> visible;
    {
        WalkOptions options;
        options.max_depth = 1;
        IgnoreWalker walker(checked.path(), options);
        while (const WalkEntry* entry = walker.next())
            if (entry->depth == 1) visible.emplace(entry->name);
    }

    UniqueFd fd = TRY(open_checked(checked, O_RDONLY | O_DIRECTORY, kReadOutside));
    // fdopendir takes over the descriptor it is given, so it gets a duplicate and `fd` stays
    // available for the status queries below.
    int listing = ::dup(fd.get());
    std::unique_ptr<DIR, DirCloser> folder(listing >= 0 ? ::fdopendir(listing) : nullptr);
    if (!folder) {
        // errno is saved before close can change it. When fdopendir fails the duplicate still
        // belongs to this function and has to be closed here.
        int error = errno;
        if (listing >= 0) ::close(listing);
        return os_error(error);
    }
    // Holds the key beside the entry so that each name is lowercased once and not at every
    // comparison.
    struct Row {
        FsEntry entry;
        std::string key;
    };
    std::vector<Row> rows;
    while (dirent* d = ::readdir(folder.get())) {
        std::string_view raw(d->d_name);
        // These names are left out even when ignored entries are asked for.
        if (raw == "." || raw == ".." || raw == ".DS_Store" || raw == ".git") continue;
        FsEntry entry;
        entry.name = utf8_lossy(raw);
        entry.path = utf8_lossy(join(dir, raw));
        // Both tests use the name's bytes as read from the directory, not the converted name meant
        // for display.
        bool shown = visible.count(std::string(raw)) > 0 || leads_to_workspace(join(dir, raw), workspaces);
        if (!shown && !show_ignored) continue;
        entry.ignored = !shown;
        struct stat st {};
        // Links are not followed, so a link to a folder is listed as a non-folder with the link's
        // own size. If the query fails, for example because the entry has just gone, the row is
        // still listed.
        if (::fstatat(fd.get(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.is_dir = S_ISDIR(st.st_mode);
            entry.size = static_cast<std::uint64_t>(st.st_size);
        }
        std::string key = lower_for_sorting(entry.name);
        rows.push_back({std::move(entry), std::move(key)});
    }
    // Names that differ only in case, such as "README" and "readme", have equal keys; the stable
    // sort leaves them in the order the directory gave them.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
        return a.key < b.key;
    });
    std::vector<FsEntry> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(std::move(row.entry));
    return out;
}

// Folders that are absolute or cannot be resolved are passed over without an error; only a problem
// with the root makes the call fail.
Result<std::vector<std::string>> index_project_files(const std::string& root,
                                                     const std::optional<std::vector<std::string>>& folders) {
    constexpr const char* kChooseProject = "Choose a project folder";
    if (holds_nul(root)) return fail(kChooseProject);
    std::string canonical_root = TRY(canonical_path(root));
    struct stat st {};
    if (::stat(canonical_root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(kChooseProject);

    // The project root must stay first, because index 0 below is the one walk that applies ignore
    // files from parent folders. Comparing canonical paths drops a folder named twice or reached
    // by two spellings.
    std::vector<std::string> walk_roots{canonical_root};
    if (folders)
        for (const auto& folder : *folders) {
            if (is_absolute(folder)) continue;
            if (!resolve_workspace_folder(canonical_root, folder).ok()) continue;
            auto resolved = canonical_path(join(canonical_root, folder));
            if (!resolved.ok()) continue;
            if (std::find(walk_roots.begin(), walk_roots.end(), *resolved) == walk_roots.end())
                walk_roots.push_back(std::move(*resolved));
        }

    std::vector<std::unique_ptr<IgnoreWalker>> walks;
    for (std::size_t i = 0; i < walk_roots.size(); ++i) {
        WalkOptions options;
        options.parent_ignores = i == 0;  // workspace folders apply only the ignore files inside them
        // The filter refers to walk_roots itself, so the list must be complete before the walks
        // start and must outlive them; it is declared before `walks` for that reason.
        options.filter = [&walk_roots](const WalkEntry& entry) { return index_walk_filter(entry, walk_roots); };
        walks.push_back(std::make_unique<IgnoreWalker>(walk_roots[i], std::move(options)));
    }

    // Length of the root plus its "/": for "/home/p" it is 8, which turns "/home/p/src/a.c" into
    // "src/a.c". The root "/" already ends in its slash, so there it is 1.
    std::size_t skip = canonical_root == "/" ? 1 : canonical_root.size() + 1;
    std::vector<std::string> collected;
    // Taking one file per walk and round keeps a large first folder from using up the budget
    // before the others have contributed.
    while (collected.size() < kIndexBudget && !walks.empty()) {
        // One round: every remaining walk advances to its next regular file, in order.
        for (auto it = walks.begin(); it != walks.end();) {
            if (collected.size() >= kIndexBudget) {
                it = walks.erase(it);
                continue;
            }
            bool ended = true;
            while (const WalkEntry* entry = (*it)->next()) {
                if (entry->type != EntryType::File) continue;
                std::string_view relative = entry->path.size() > skip ? entry->path.substr(skip) : std::string_view();
                // A path that is not valid UTF-8 is dropped, since it could not be written as
                // JSON. It uses up the walk's turn in this round but not the budget.
                if (!relative.empty() && is_valid_utf8(relative)) collected.emplace_back(relative);
                ended = false;
                break;
            }
            it = ended ? walks.erase(it) : it + 1;
        }
    }
    // Makes the result's order independent of how the walks took turns.
    std::sort(collected.begin(), collected.end());
    return collected;
}

}  // namespace brindlex
