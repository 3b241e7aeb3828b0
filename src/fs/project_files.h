// The bodies of the project-file commands: reading and images, the checked save, the listing
// and the index, creating, renaming and trashing. Each checks its paths itself (path_checks.h)
// and answers a value or one failure text; none keeps state beyond the save's name counter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace brindlex {

inline constexpr std::size_t kTextReadLimit = 1'500'000;
inline constexpr std::size_t kImageLimit = 25'165'824;  // 24 MiB
inline constexpr std::size_t kIndexBudget = 25'000;
inline constexpr const char* kFileChanged = "FILE_CHANGED";

// ---- reading ---------------------------------------------------------------------------------

struct FileText {
    std::optional<std::string> text;  // null for binary content
    bool binary = false;
    std::uint64_t size = 0;
    bool truncated = false;
};

// The extension of the last name (ASCII letters lowered) is one of the 15 image extensions.
bool is_image_extension(std::string_view path);
Result<FileText> read_project_file(const std::string& path, const std::string& root);
Result<std::string> read_image_file(const std::string& root, const std::string& path);

// ---- saving ----------------------------------------------------------------------------------

Result<void> save_project_file(const std::string& root, const std::string& path, const std::string& expected,
                               const std::string& text);
// The temporary name the next save of this process will use in its folder.
std::string next_save_temporary_name();

// ---- listing and the index -------------------------------------------------------------------

struct FsEntry {
    std::string name;
    std::string path;
    bool is_dir = false;
    std::uint64_t size = 0;
    bool ignored = false;
};

Result<std::vector<FsEntry>> list_directory(const std::string& root, const std::string& dir, bool show_ignored,
                                            const std::optional<std::vector<std::string>>& folders);
Result<std::vector<std::string>> index_project_files(const std::string& root,
                                                     const std::optional<std::vector<std::string>>& folders);
// The name lowered with Unicode's full lower-casing (root locale), for the listing's order.
std::string lower_for_sorting(std::string_view name);

// ---- creating, renaming, trashing ------------------------------------------------------------

Result<void> write_new_entry(const std::string& root, const std::string& path, bool is_dir);
Result<void> rename_entry(const std::string& root, const std::string& from, const std::string& to);
Result<void> trash_entry(const std::string& root, const std::string& path);
// A leading "~/" is the home folder; missing folders above are made too.
Result<void> make_folders(const std::string& path);

}  // namespace brindlex
