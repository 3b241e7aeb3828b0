// The design scan walks with directory descriptors (each folder opened relative to its parent,
// never through a link), in the order the file system returns entries; every examined entry
// counts toward the limits whether it is listed or not.
#include "ee/design_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "ee/file_kind.h"
#include "ee/job_files.h"
#include "ee/read_file.h"
#include "ee/runner.h"
#include "fs/path_parts.h"
#include "util/utf8.h"

namespace brindlex::ee {
namespace {

// scan_design_files sorts paths under this prefix last. kCopyingJobs spells the same folder name
// out, so the two have to change together.
constexpr std::string_view kExportsPrefix = "brindlex-exports/";
// Job folders that hold a copy of the user's design in "input".
constexpr std::string_view kCopyingJobs[] = {"brindlex-exports/router-", "brindlex-exports/beacon-",
                                             "brindlex-exports/build-"};
// A table or archive is a design file only when its path says what it is.
constexpr std::string_view kTableWords[] = {"bom",  "gerber",     "fabrication", "fab/",
                                            "cam/", "manufactur", "parts",       "materials"};
// ee_export compares names with this list exactly, so a name holding a "/" is refused before it is
// joined to a folder.
constexpr std::string_view kExportNames[] = {"pin-map.json", "pin-map.csv", "board_pins.h", "bom.csv"};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool skipped_folder(std::string_view name) {
    return is_skipped_folder_name(name) || name.ends_with("-backups") || name.ends_with(".kicad_pcb.autoroute");
}

// "brindlex-exports/router-1/input/a.kicad_pcb" is dropped as a second copy of the design, while
// "brindlex-exports/router-1/a.kicad_pcb" stays listed as the job's output.
bool copied_job_input(std::string_view path) {
    for (std::string_view prefix : kCopyingJobs)
        if (path.starts_with(prefix)) return path.find("/input/") != std::string_view::npos;
    return false;
}

// The words are looked for in the whole relative path, so a folder can qualify its files:
// "Gerbers/top.zip" passes through "gerber", "docs/log.csv" does not.
bool listed_table(std::string_view path) {
    std::string lower = ascii_lower(path);
    return std::any_of(std::begin(kTableWords), std::end(kTableWords),
                       [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// Times before 1970 become 0 because the cast to unsigned would turn them into huge values. 12 s
// and 345,678,901 ns give 12,345.
std::uint64_t milliseconds(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

class Walk {
  public:
    DesignScan scan;

    // One more item of the walk; false when a limit was reached before it.
    bool examine() {
        // Both limits are tested before the item is counted: item 60,000 is still accepted and the
        // next one sets truncated. Exactly 3,000 listed files with no further item leave truncated
        // false.
        if (examined_ >= kScanExamined || scan.files.size() >= kScanListed) {
            scan.truncated = true;
            return false;
        }
        ++examined_;
        return true;
    }

    // The folder's entries, each examined and listed, folders entered before their next sibling.
    bool folder(int fd, const std::string& prefix, int depth) {
        // On success the DIR owns fd and closedir closes it. On failure fd still belongs to this
        // call and has to be closed by hand.
        std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
        if (!dir) {
            ::close(fd);
            return examine();  // a walk error is an item too
        }
        for (;;) {
            // readdir returns null both at the end and on an error, and errno alone tells them
            // apart, so it is cleared before each call.
            errno = 0;
            struct dirent* entry = ::readdir(dir.get());
            if (!entry) {
                // A read error ends this folder only: it counts as an item and the parent goes on.
                // False is kept for a reached limit, which ends the whole walk.
                if (errno != 0 && !examine()) return false;
                return true;
            }
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            // These names are passed over before examine, so they use up none of the limit.
            if (name.front() == '.' || !is_valid_utf8(name)) continue;
            unsigned char type = entry->d_type;
            struct stat st {};
            bool have_stat = false;
            // Some file systems give no entry type. Whatever is neither folder nor regular file is
            // then marked DT_LNK, which here just means counted but not listed; a failed fstatat
            // has the same result.
            if (type == DT_UNKNOWN) {
                if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    have_stat = true;
                    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
                }
            }
            if (type == DT_DIR) {
                if (skipped_folder(name)) continue;
                if (!examine()) return false;
                // The project folder has depth 0, so folders are read at depths 0 to 15, which
                // makes the 16 levels of kScanDepth.
                if (depth + 1 >= kScanDepth) continue;  // listed as an item, not entered
                // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry was replaced by a
                // link or a file after readdir reported a folder.
                int child =
                    ::openat(::dirfd(dir.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0) {
                    if (!examine()) return false;
                    continue;
                }
                // The callee takes over child and closes it. Each level keeps its own folder open
                // meanwhile, so kScanDepth also bounds the descriptors held at once.
                if (!folder(child, prefix + std::string(name) + "/", depth + 1)) return false;
                continue;
            }
            if (!examine()) return false;
            if (type != DT_REG) continue;
            file(dir.get(), prefix, name, have_stat ? &st : nullptr);
        }
    }

  private:
    // The tests on the name and path come first, so fstatat runs only for files that would be
    // listed.
    void file(DIR* dir, const std::string& prefix, std::string_view name, const struct stat* known) {
        if (!ee_file_kind(name)) return;
        std::string path = prefix + std::string(name);
        if (has_control_character(path) || copied_job_input(path)) return;
        std::string extension = lowercase_extension(name);
        // ee_file_kind accepts "assembly.png" by name, so pictures need this test of their own to
        // stay out of the list.
        if (extension == "png") return;
        if ((extension == "csv" || extension == "zip") && !listed_table(path)) return;
        struct stat st {};
        if (known) {
            st = *known;
        } else if (::fstatat(::dirfd(dir), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return;
        }
        scan.files.push_back({std::move(path), static_cast<std::uint64_t>(st.st_size), milliseconds(st)});
    }

    std::size_t examined_ = 0;
};

}  // namespace

// A folder that cannot be opened gives an empty scan, not an error.
DesignScan scan_design_files(const std::string& folder) {
    Walk walk;
    walk.examine();  // the project folder itself
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        walk.examine();
    else
        walk.folder(fd, "", 0);
    auto& files = walk.scan.files;
    // Sorting comes after the limits were applied, so a truncated scan holds the files the walk
    // met first, not the first ones by path. "z.net" sorts before
    // "brindlex-exports/data-1/bom.csv".
    std::sort(files.begin(), files.end(), [](const ScannedFile& a, const ScannedFile& b) {
        bool a_export = a.path.starts_with(kExportsPrefix), b_export = b.path.starts_with(kExportsPrefix);
        if (a_export != b_export) return !a_export;
        return a.path < b.path;
    });
    return std::move(walk.scan);
}

nlohmann::ordered_json scan_json(const DesignScan& scan) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const auto& file : scan.files) {
        nlohmann::ordered_json entry;
        entry["path"] = file.path;
        entry["size"] = file.size;
        entry["modified"] = file.modified;
        files.push_back(std::move(entry));
    }
    nlohmann::ordered_json out;
    out["files"] = std::move(files);
    out["truncated"] = scan.truncated;
    return out;
}

Result<DesignScan> ee_scan(const std::string& root) {
    std::string folder = TRY(check_project_folder(root));
    return scan_design_files(folder);
}

Result<std::string> ee_read(const std::string& root, const std::string& path) {
    std::string folder = TRY(check_project_folder(root));
    std::string file = TRY(check_design_file(folder, path));
    return read_file_limited(file);
}

Result<std::string> ee_export(const std::string& root, const std::string& name, const std::string& text) {
    // Name and size are checked before any folder is created, so a refused export leaves nothing
    // behind. A text of exactly kExportLimit bytes is accepted.
    if (std::find(std::begin(kExportNames), std::end(kExportNames), name) == std::end(kExportNames) ||
        text.size() > kExportLimit)
        return fail("Invalid export.");
    std::string folder = TRY(check_project_folder(root));
    std::string export_folder = TRY(create_export_folder(folder, "data"));
    TRY_VOID(check_export_root(export_folder));
    std::string file = join(export_folder, name);
    TRY_VOID(write_new_file(file, text));
    // If the file does not lie below the project folder, its full path is returned instead.
    return utf8_lossy(remainder_below(file, folder).value_or(file));
}

}  // namespace brindlex::ee
