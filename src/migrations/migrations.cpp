// The inspection behind `project_migrations`: the Supabase layout of one folder read through
// descriptors (a folder swapped for a link half-way is refused, never followed), then, when
// asked, the linked project's history from the `supabase` tool.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "fs/path_parts.h"
#include "fs/workspace_rule.h"
#include "migrations/migrations.h"
#include "util/fd.h"
#include "util/process/runner.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// A sub-folder as the inspection meets it, opened without following a link.
struct Subfolder {
    // Missing also stands for a name that is neither link nor folder, so a plain file called
    // `supabase` counts as no setup. The descriptor is set for Folder alone.
    enum class Kind { Missing, Linked, Unreadable, Folder } kind = Kind::Missing;
    UniqueFd fd;
};

Subfolder open_subfolder(int folder, const char* name) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (S_ISLNK(st.st_mode)) return {Subfolder::Kind::Linked, {}};
    if (!S_ISDIR(st.st_mode)) return {};
    // Going through the parent's descriptor keeps the lookup inside the folder already opened,
    // even if a path above it is renamed meanwhile. O_NOFOLLOW refuses a link put there since the
    // look.
    UniqueFd fd{::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (fd) return {Subfolder::Kind::Folder, std::move(fd)};
    // Swapped for a link, or for something else, between the look and the open.
    if (errno == ELOOP) return {Subfolder::Kind::Linked, {}};
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {Subfolder::Kind::Unreadable, {}};
}

// Flags of 0 follow links, so unlike the two folders a linked config.toml counts when its target
// is a regular file.
bool is_file_at(int folder, const char* name) {
    struct stat st {};
    return ::fstatat(folder, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// The size test keeps the subtraction from wrapping round on names under four bytes.
bool ends_with_sql(std::string_view name) { return name.size() >= 4 && name.substr(name.size() - 4) == ".sql"; }

Result<std::vector<std::string>> migration_files(UniqueFd migrations) {
    int fd = migrations.get();
    // fdopendir takes the descriptor over only when it succeeds, so `migrations` keeps it until
    // the check has passed.
    DirHandle dir{::fdopendir(fd)};
    if (!dir) return fail(kMigrationsUnreadable);
    migrations.release();  // the stream owns it now
    std::vector<std::string> files;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so a value left by an earlier call would look like a failure.
        errno = 0;
        struct dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return fail(kMigrationEntryUnreadable);
            break;
        }
        // This copy is for the report. The look below uses the raw bytes, since a name with
        // replaced bytes would not be found on disk.
        std::string name = utf8_lossy(entry->d_name);
        if (!ends_with_sql(name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(kMigrationUninspectable);
        if (S_ISREG(st.st_mode)) files.push_back(std::move(name));
    }
    // readdir promises no order. Byte order puts `20240101000000_a.sql` before
    // `20240201000000_b.sql`.
    std::sort(files.begin(), files.end());
    return files;
}

Result<std::vector<std::string>> remote_versions(const std::string& folder) {
    auto program = find_on_path("supabase");
    if (!program) return fail(kSupabaseMissing);
    auto help =
        run_command(TimedRun{*program, {"migration", "list", "--help"}, kSupabaseHelpSeconds, std::nullopt, folder});
    if (!help.ok()) return fail(kSupabaseUnavailable);
    auto args = migration_list_arguments(help->stdout_text);
    if (!args) return fail(kSupabaseNoLinkedListing);
    auto listing = run_command(TimedRun{*program, std::move(*args), kSupabaseListSeconds, std::nullopt, folder});
    if (!listing.ok()) return fail(kSupabaseUnavailable);
    // Checked before parsing, so a run that failed is reported as such and not as an unverified
    // table.
    if (listing->status != 0) return fail(kComparisonFailed);
    auto remote = parse_migration_listing(listing->stdout_text);
    // A table with a header and no remote versions gives an empty list, which is a success.
    if (!remote) return fail(kListingUnverified);
    return std::move(*remote);
}

Result<std::optional<MigrationsReport>> inspect(const std::string& root, const std::optional<std::string>& folder,
                                                bool compare) {
    auto resolved = canonical_path(root);
    if (!resolved.ok()) return fail(kMigrationsRootUnavailable);
    std::string inspected = *resolved;
    if (folder) inspected = TRY(resolve_workspace_folder(*resolved, *folder));

    UniqueFd base{::open(inspected.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!base) return std::optional<MigrationsReport>{};
    using Kind = Subfolder::Kind;
    Subfolder supabase = open_subfolder(base.get(), "supabase");
    if (supabase.kind == Kind::Linked) return fail(kMigrationsLinked);
    if (supabase.kind == Kind::Unreadable) return fail(kMigrationsUnreadable);
    if (supabase.kind == Kind::Missing) return std::optional<MigrationsReport>{};
    Subfolder migrations = open_subfolder(supabase.fd.get(), "migrations");
    if (migrations.kind == Kind::Linked) return fail(kMigrationsLinked);
    if (migrations.kind == Kind::Unreadable) return fail(kMigrationsUnreadable);
    bool has_folder = migrations.kind == Kind::Folder;
    // With config.toml but no migrations folder the report still comes, with an empty file list.
    if (!has_folder && !is_file_at(supabase.fd.get(), "config.toml")) return std::optional<MigrationsReport>{};

    MigrationsReport report;
    if (has_folder) report.files = TRY(migration_files(std::move(migrations.fd)));
    // Runs last, so a local failure costs no run of the tool. A failure here discards the file
    // list too.
    if (compare) report.remote = TRY(remote_versions(inspected));
    return std::optional<MigrationsReport>{std::move(report)};
}

}  // namespace

Result<std::optional<MigrationsReport>> project_migrations(const std::string& root,
                                                           const std::optional<std::string>& folder, bool compare) {
    // Standard exceptions become one fixed text here; failures returned as values keep their own.
    try {
        return inspect(root, folder, compare);
    } catch (const std::exception&) {
        return fail(kInspectionFailed);
    }
}

}  // namespace brindlex
