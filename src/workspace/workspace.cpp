// Describing workspace folders and listing the candidates of a root.
#include "workspace/workspace.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "fs/path_parts.h"
#include "fs/project_files.h"
#include "fs/walker.h"
#include "fs/workspace_rule.h"
#include "util/path_status.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Works out what kind of project a folder holds and lists the likely project folders below a root.
// Detection checks a table of marker files first and then scans a limited number of directory
// entries for hardware designs. The listing walks the tree through a folder filter, describes each
// folder it meets, drops plain nested ones and sorts the rest. Paths are compared as text, so both
// public entry points resolve the root before they describe anything.
struct Marker {
    const char* file;
    const char* label;
};

// Order matters: the first marker present gives the kind. A folder with next.config.js and
// package.json is "Next.js", with both files listed as markers.
constexpr std::array<Marker, 36> kMarkers{{
    {"wrangler.toml", "Workers"},
    {"wrangler.json", "Workers"},
    {"vercel.json", "Vercel"},
    {"netlify.toml", "Netlify"},
    {"firebase.json", "Firebase"},
    {"fly.toml", "Fly.io"},
    {"train.py", "Python"},
    {"train.ipynb", "Notebook"},
    {"wrangler.jsonc", "Workers"},
    {"next.config.ts", "Next.js"},
    {"next.config.js", "Next.js"},
    {"next.config.mjs", "Next.js"},
    {"deno.json", "Deno"},
    {"deno.jsonc", "Deno"},
    {"package.json", "Node.js"},
    {"Cargo.toml", "Rust"},
    {"pyproject.toml", "Python"},
    {"requirements.txt", "Python"},
    {"setup.py", "Python"},
    {"environment.yml", "Conda"},
    {"go.mod", "Go"},
    {"Package.swift", "Swift"},
    {"pom.xml", "Java"},
    {"build.gradle", "Gradle"},
    {"build.gradle.kts", "Gradle"},
    {"Gemfile", "Ruby"},
    {"composer.json", "PHP"},
    {"pubspec.yaml", "Dart"},
    {"mix.exs", "Elixir"},
    {"platformio.ini", "PlatformIO"},
    {"west.yml", "Zephyr"},
    {"sdkconfig.defaults", "ESP-IDF"},
    {"CMakeLists.txt", "CMake"},
    {"main.tf", "Terraform"},
    {"Dockerfile", "Docker"},
    {"Makefile", "Make"},
}};

constexpr std::size_t kHardwareScanEntries = 256;
constexpr int kWalkDepth = 3;
constexpr std::size_t kWalkResults = 600;

// lstat: links are never followed.
bool exists_no_follow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A symbolic link does not count, even when it points to a regular file.
bool is_regular_no_follow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Hardware {
    const char* label;
    const char* pattern;
};

// Lets unique_ptr close the directory on each of the scan's return paths.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The first hardware design among the folder's first 256 entries, in directory order.
std::optional<Hardware> scan_hardware(const std::string& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    std::size_t examined = 0;
    while (examined < kHardwareScanEntries) {
        const dirent* entry = ::readdir(dir.get());
        if (!entry) break;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Counted before the checks below, so hidden, non-text and non-regular entries use up the
        // limit too.
        ++examined;
        if (!is_valid_utf8(name) || name.starts_with('.') || name.starts_with('~')) continue;
        std::string path = folder + "/" + std::string(name);
        if (!is_regular_no_follow(path)) continue;
        std::string lower = ascii_lower(name);
        if (lower.ends_with(".kicad_pro")) return Hardware{"KiCad", "*.kicad_pro"};
        if (lower.ends_with(".kicad_pcb")) {
            // Cuts the nine characters of the extension and keeps the dot: "board.kicad_pcb" looks
            // for "board.kicad_sch". The new extension is lower case whatever the board file used.
            // Without that sibling the scan goes on to the next entry.
            std::string sibling = path.substr(0, path.size() - std::string_view("kicad_pcb").size()) + "kicad_sch";
            if (is_regular_no_follow(sibling)) return Hardware{"KiCad", "*.kicad_pcb + *.kicad_sch"};
        }
        if (lower.ends_with(".ino")) return Hardware{"Arduino", "*.ino"};
    }
    return std::nullopt;
}

bool walk_folder_filter(const WalkEntry& entry) {
    // The root passes whatever its name; the rules below would refuse one that starts with a dot.
    if (entry.depth == 0) return true;
    if (entry.type != EntryType::Folder) return false;
    std::string_view name = entry.name;
    if (!is_valid_utf8(name) || name.starts_with('.') || name == "brindlex-exports" || name.ends_with("-backups"))
        return false;
    return !is_skipped_folder_name(name);
}

}  // namespace

std::optional<WorkspaceFolder> detect_project_kind(const std::string& folder, const std::string& root) {
    WorkspaceFolder out;
    if (folder != root) {
        // For the root itself this is skipped and the relative path stays empty.
        auto rest = remainder_below(folder, root);
        if (!rest) return std::nullopt;
        out.path = *rest;
    }
    if (!is_valid_utf8(out.path)) return std::nullopt;
    std::string base = folder;
    // Keeps a root of "/" from producing "//.git".
    if (base.empty() || base.back() != '/') base += '/';
    // Any type counts, since Git worktrees and submodules have a .git file instead of a folder.
    out.repo = exists_no_follow(base + ".git");
    for (const auto& marker : kMarkers) {
        if (!is_regular_no_follow(base + marker.file)) continue;
        if (!out.kind) out.kind = marker.label;
        out.markers.emplace_back(marker.file);
    }
    // Runs after the table, so a marker file's label wins: platformio.ini beside an .ino file
    // gives the kind "PlatformIO" and lists both "platformio.ini" and "*.ino".
    if (auto hardware = scan_hardware(folder)) {
        out.markers.emplace_back(hardware->pattern);
        if (!out.kind) out.kind = hardware->label;
    }
    return out;
}

Result<std::vector<WorkspaceFolder>> workspace_folders(const std::string& root) {
    // The walk starts from the resolved path, so the entries' paths can be matched against it as
    // text.
    std::string resolved = TRY(canonical_path(root));
    if (!is_folder(resolved)) return fail("Choose a project folder");

    WalkOptions options;
    options.max_depth = kWalkDepth;
    options.filter = walk_folder_filter;
    IgnoreWalker walker(resolved, options);
    struct Row {
        WorkspaceFolder folder;
        bool first;
        std::string key;
    };
    std::vector<Row> rows;
    std::size_t examined = 0;
    // The limit counts entries the walker returns, the root included, not rows kept. In a large
    // tree the walk order therefore decides which folders are considered.
    while (examined < kWalkResults) {
        const WalkEntry* entry = walker.next();
        if (!entry) break;
        ++examined;
        if (entry->depth > 0 && entry->type != EntryType::Folder) continue;
        auto described = detect_project_kind(std::string(entry->path), resolved);
        if (!described) continue;
        bool direct = entry->depth == 1;
        // Direct children are listed even when nothing marks them as projects; the root and deeper
        // folders need a repository or a marker. A plain "docs" is kept, a plain "docs/old" is
        // not.
        if (!direct && !described->repo && described->markers.empty()) continue;
        bool first = described->repo || described->kind.has_value();
        // Must be taken before the next line moves the description away.
        std::string key = lower_for_sorting(described->path);
        rows.push_back({std::move(*described), first, std::move(key)});
    }
    // Repositories and recognised kinds come first, then the order is by key; rows with equal keys
    // keep their walk order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.first != b.first) return a.first;
        return a.key < b.key;
    });
    std::vector<WorkspaceFolder> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(std::move(row.folder));
    return out;
}

Result<WorkspaceFolder> workspace_folder(const std::string& root, const std::string& path, bool create) {
    // Resolves, and with create makes, the folder before anything is described, so the description
    // reflects what is on disk afterwards.
    std::string folder = TRY(resolve_workspace_folder(root, path, create));
    std::string resolved_root = TRY(canonical_path(root));
    auto described = detect_project_kind(folder, resolved_root);
    if (!described) return fail("Choose a folder inside this workspace");
    return std::move(*described);
}

}  // namespace brindlex
