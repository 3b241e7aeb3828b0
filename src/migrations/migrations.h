// Supabase migrations of a project: the SQL files under supabase/migrations of the project root
// or a workspace folder and, on request, the versions the linked remote project has applied, as
// the `supabase` command-line tool lists them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace brindlex {

struct MigrationsReport {
    std::vector<std::string> files;                  // regular "*.sql" files, byte order
    std::optional<std::vector<std::string>> remote;  // listing order; none without a comparison
};

inline constexpr const char* kMigrationsRootUnavailable = "Project folder unavailable";
inline constexpr const char* kMigrationsLinked = "Cannot inspect a linked migrations directory.";
inline constexpr const char* kMigrationsUnreadable = "Cannot read migration files.";
inline constexpr const char* kMigrationEntryUnreadable = "Cannot read migration entry.";
inline constexpr const char* kMigrationUninspectable = "Cannot inspect migration.";
inline constexpr const char* kSupabaseMissing = "Install the Supabase CLI to compare migrations.";
inline constexpr const char* kSupabaseUnavailable = "Supabase CLI unavailable or timed out.";
inline constexpr const char* kSupabaseNoLinkedListing = "This Supabase CLI cannot list linked migrations.";
inline constexpr const char* kComparisonFailed =
    "Comparison failed. Check the Supabase project link, sign-in and connection.";
inline constexpr const char* kListingUnverified =
    "Could not verify Supabase migration history. Check the CLI output in a terminal.";
inline constexpr const char* kInspectionFailed = "Migration inspection failed.";

// Time limits of the two runs of the tool, in seconds.
inline constexpr unsigned kSupabaseHelpSeconds = 6;
inline constexpr unsigned kSupabaseListSeconds = 25;

// The remote versions of a `migration list` table, in listing order; nothing when the output is
// not such a table (no header, or a row whose cells are not versions).
std::optional<std::vector<std::string>> parse_migration_listing(std::string_view output);

// The arguments of the listing, chosen from the text of its help; nothing when the help names
// neither way of listing the linked project.
std::optional<std::vector<std::string>> migration_list_arguments(std::string_view help);

// The whole inspection: nothing when the folder has no Supabase setup.
Result<std::optional<MigrationsReport>> project_migrations(const std::string& root,
                                                           const std::optional<std::string>& folder, bool compare);

}  // namespace brindlex
