// The deployment scan. Every file is reached through a descriptor of the resolved root with no
// link allowed anywhere on the way (the project path opener), so a folder swapped for a link
// between the walk and the read can never lead a read outside the project. The answer's JSON is
// written by hand (nlohmann's writer would check and escape the 3 MiB of text a second time).
#include "deployment/deployment_scan.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "fs/path_checks.h"
#include "fs/path_parts.h"
#include "fs/walk_filters.h"
#include "fs/walker.h"
#include "fs/workspace_rule.h"
#include "platform/open_beneath.h"
#include "util/fd_io.h"
#include "util/json_text.h"
#include "util/os_error.h"
#include "util/path_status.h"
#include "util/process/runner.h"
#include "util/regular_file.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Collects a project's known configuration files into a map from folder to file to text, under
// limits on size, count and depth. deployment_scan checks the root and opens it once, then feeds a
// Scanner from three sources in turn: the root, the requested workspace folders, and a walk below
// the root. For a folder, Scanner lists the names, picks those in kCandidates plus the workflow
// files, and adds to one result and one running byte total. Because that byte budget is shared,
// the order matters: requested folders draw on it before the walk does. deployment_scan_json turns
// the finished scan into text.
constexpr const char* kChooseRoot = "Choose a project folder to scan.";
constexpr const char* kTooMany = "Too many subprojects to plan together.";
constexpr const char* kLink = "link";  // never shown: a link on the way only skips the file
constexpr const char* kNotRegular = "not a regular file";

// Content files have their text read and counted toward the byte total; Presence files are
// recorded with an empty text and are not opened.
enum class Kind { Content, Presence };

// The key is both the path looked up below the folder and the file key in the answer. read_folder
// splits it at the first slash and checks that one holder folder, so a key should have at most one
// slash.
struct Candidate {
    std::string_view key;
    Kind kind;
};

// Checked in every scanned folder, in this order; the workflow files follow.
constexpr std::array<Candidate, 32> kCandidates{{
    {"package.json", Kind::Content},       {"wrangler.toml", Kind::Content},
    {"wrangler.json", Kind::Content},      {"wrangler.jsonc", Kind::Content},
    {"vercel.json", Kind::Content},        {"netlify.toml", Kind::Content},
    {"firebase.json", Kind::Content},      {"fly.toml", Kind::Content},
    {"railway.json", Kind::Content},       {"Makefile", Kind::Content},
    {"turbo.json", Kind::Content},         {"nx.json", Kind::Content},
    {"compose.yml", Kind::Content},        {"compose.yaml", Kind::Content},
    {"docker-compose.yml", Kind::Content}, {"docker-compose.yaml", Kind::Content},
    {"Cargo.toml", Kind::Content},         {"pyproject.toml", Kind::Content},
    {"package-lock.json", Kind::Presence}, {"pnpm-lock.yaml", Kind::Presence},
    {"yarn.lock", Kind::Presence},         {"bun.lock", Kind::Presence},
    {"bun.lockb", Kind::Presence},         {"pnpm-workspace.yaml", Kind::Presence},
    {"Dockerfile", Kind::Presence},        {"deploy.sh", Kind::Presence},
    {"scripts/deploy.sh", Kind::Presence}, {"serverless.yml", Kind::Presence},
    {"render.yaml", Kind::Presence},       {"go.mod", Kind::Presence},
    {"requirements.txt", Kind::Presence},  {"tauri.conf.json", Kind::Presence},
}};

// A folder's entries as the directory reports them (DT_*), without following anything: one
// directory read instead of one lookup per candidate. `keep` picks the names worth keeping;
// `limit` stops the listing early. `folder_fd` must be open for reading and fresh (its offset
// moves).
template <typename Keep>
std::vector<std::pair<std::string, unsigned char>> list_folder(int folder_fd, Keep keep, std::size_t limit) {
    std::vector<std::pair<std::string, unsigned char>> out;
    alignas(8) char buffer[16384];
    std::size_t listed = 0;
    while (listed < limit) {
        // The call fills the buffer with records of varying length, and d_reclen tells where the
        // next one starts. The next call overwrites the buffer, so kept names are copied into
        // strings.
        long got = ::syscall(SYS_getdents64, folder_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // An error ends the listing just as the end of the folder does, and the caller gets the
        // names collected so far.
        if (got <= 0) break;
        for (long at = 0; at < got && listed < limit;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            // Advance before the skips below; a continue on "." would otherwise meet the same
            // record forever.
            at += entry->d_reclen;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            // Counted before keep is asked, so the limit bounds the entries examined, not the
            // entries returned.
            ++listed;
            if (!keep(name)) continue;
            unsigned char type = entry->d_type;
            // Some file systems report no type, so the entry itself is asked. A failed lookup
            // leaves DT_UNKNOWN, which reads like an absent name. DT_FIFO stands for whatever is
            // neither file, folder nor link; the callers act only on DT_REG and DT_DIR.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                type = ::fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
                       : S_ISREG(st.st_mode)                                              ? DT_REG
                       : S_ISDIR(st.st_mode)                                              ? DT_DIR
                       : S_ISLNK(st.st_mode)                                              ? DT_LNK
                                                                                          : DT_FIFO;
            }
            out.emplace_back(std::string(name), type);
        }
    }
    return out;
}

// The names a folder's listing is searched for: the candidates without a slash, and the
// folders that hold the others.
const std::unordered_set<std::string_view>& wanted_names() {
    static const std::unordered_set<std::string_view> names = [] {
        std::unordered_set<std::string_view> out{".github"};
        // "scripts/deploy.sh" gives "scripts"; for "package.json" find returns npos, so substr
        // keeps the whole name. ".github" is put in by hand because the workflow files are not in
        // kCandidates. The views point at string literals and stay valid.
        for (const Candidate& candidate : kCandidates) out.insert(candidate.key.substr(0, candidate.key.find('/')));
        return out;
    }();
    return names;
}

// A snapshot of one folder cut down to wanted_names, so it holds at most 33 entries (31 plain
// candidates, "scripts" and ".github") and a linear search is enough. Building it uses up the
// descriptor's directory offset, so build it once per opened folder.
class FolderTypes {
  public:
    explicit FolderTypes(int folder_fd)
        : entries_(list_folder(
              folder_fd, [](std::string_view name) { return wanted_names().count(name) > 0; }, SIZE_MAX)) {}
    // DT_* of the name, DT_UNKNOWN when absent.
    unsigned char type(std::string_view name) const {
        for (const auto& [entry, type] : entries_)
            if (entry == name) return type;
        return DT_UNKNOWN;
    }

  private:
    std::vector<std::pair<std::string, unsigned char>> entries_;
};

// Scans one folder after another into a shared result. It enforces the byte limits and the
// workflow limit itself; the folder limit is left to the caller, who must check with_results
// before calling scan_folder.
class Scanner {
  public:
    explicit Scanner(UniqueFd root_fd) : root_fd_(std::move(root_fd)) {}

    DeploymentScan& result() { return scan_; }
    std::size_t with_results() const { return scan_.projects.size(); }
    std::size_t total() const { return total_; }

    // `relative` is the folder's path below the root ("" for the root itself).
    void scan_folder(const std::string& relative, bool requested) {
        // The path becomes a JSON key, so a folder whose path is not UTF-8 is left out, without a
        // warning.
        if (!is_valid_utf8(relative)) return;
        std::string key = relative.empty() ? "." : relative;
        // A folder can be requested twice, or be requested and then met by the walk. The first
        // scan stands, and its bytes are not counted again.
        if (scan_.projects.count(key)) return;
        std::map<std::string, std::string> files;
        // A new descriptor is needed even for the root: root_fd_ is O_PATH, which cannot be
        // listed, and list_folder needs a fresh offset.
        auto folder = platform::open_beneath(root_fd_.get(), relative, O_RDONLY | O_DIRECTORY, kLink);
        if (folder.ok()) read_folder(folder->get(), key, files);
        // A requested folder gets an entry even if it could not be opened or held nothing; a
        // folder from the walk needs at least one file. Only entries made here count toward the
        // folder limit.
        if (requested || !files.empty()) scan_.projects.emplace(std::move(key), std::move(files));
    }

  private:
    void read_folder(int folder_fd, const std::string& key, std::map<std::string, std::string>& files) {
        FolderTypes entries(folder_fd);
        for (const Candidate& candidate : kCandidates) {
            std::size_t slash = candidate.key.find('/');
            if (slash == std::string_view::npos) {
                // A link or folder bearing a candidate's name is passed over like an absent one,
                // without a warning.
                if (entries.type(candidate.key) != DT_REG) continue;
                take(folder_fd, candidate.key, key, candidate.key, candidate.kind, files);
                continue;
            }
            // scripts/deploy.sh: only through a real `scripts` folder.
            std::string_view holder = candidate.key.substr(0, slash);
            if (entries.type(holder) != DT_DIR) continue;
            // The folder's own listing says nothing about what lies inside the holder, hence the
            // separate lookup. O_PATH is enough, since the holder is only a base for lookups and
            // is not listed.
            auto inner = platform::open_beneath(folder_fd, holder, O_PATH | O_DIRECTORY, kLink);
            if (!inner.ok()) continue;
            std::string_view name = candidate.key.substr(slash + 1);
            struct stat st {};
            if (::fstatat(inner->get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode))
                continue;
            take(inner->get(), name, key, candidate.key, candidate.kind, files);
        }
        if (entries.type(".github") == DT_DIR) read_workflows(folder_fd, key, files);
    }

    void read_workflows(int folder_fd, const std::string& key, std::map<std::string, std::string>& files) {
        auto github = platform::open_beneath(folder_fd, ".github", O_PATH | O_DIRECTORY, kLink);
        if (!github.ok()) return;
        struct stat st {};
        if (::fstatat(github->get(), "workflows", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
        auto workflows = platform::open_beneath(github->get(), "workflows", O_RDONLY | O_DIRECTORY, kLink);
        if (!workflows.ok()) return;
        // The one entry beyond the limit tells "exactly 32" from "more". With 40 entries the
        // listing stops at 33, the warning is added, and the sort and resize keep the first 32 of
        // those 33 by name. Types are checked after the cut, so subfolders and links take up
        // places too.
        auto names = list_folder(
            workflows->get(), [](std::string_view) { return true; }, kDeployWorkflowLimit + 1);
        if (names.size() > kDeployWorkflowLimit)
            scan_.warnings.push_back("Only 32 workflows were checked in " + key + ".");
        std::sort(names.begin(), names.end());
        if (names.size() > kDeployWorkflowLimit) names.resize(kDeployWorkflowLimit);
        for (const auto& [name, type] : names) {
            std::string file_key = ".github/workflows/" + name;
            if (!is_valid_utf8(file_key) || type != DT_REG) continue;
            take(workflows->get(), name, key, file_key, Kind::Content, files);
        }
    }

    // One regular file found in the listing: its presence, or its text within the limits.
    void take(int holder_fd, std::string_view name, const std::string& key, std::string_view file_key, Kind kind,
              std::map<std::string, std::string>& files) {
        if (kind == Kind::Presence) {
            files.emplace(std::string(file_key), std::string());
            return;
        }
        if (auto text = read_text(holder_fd, name)) {
            // Counted only once the text is accepted, so a refused file uses none of the budget.
            total_ += text->size();
            files.emplace(std::string(file_key), std::move(*text));
            return;
        }
        scan_.warnings.push_back("Could not read " + key + "/" + std::string(file_key) + " within the scan limits.");
    }

    // Each failed check gives the same empty result, which take turns into one warning. The type
    // is checked again on the open descriptor because the entry may have been replaced since the
    // listing.
    std::optional<std::string> read_text(int holder_fd, std::string_view name) {
        auto fd = open_regular_beneath(holder_fd, name, kLink, kNotRegular);
        if (!fd.ok()) return std::nullopt;
        struct stat st {};
        if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        if (static_cast<std::uint64_t>(st.st_size) > kDeployFileLimit) return std::nullopt;
        // One byte more than the limit shows a file that grew since its status was taken.
        auto bytes = read_at_most(
            fd->get(), std::min<std::size_t>(kDeployFileLimit + 1, static_cast<std::size_t>(st.st_size) + 1));
        if (!bytes.ok()) return std::nullopt;
        // With 3,145,000 bytes already taken, a 1,000-byte file would make 3,146,000 and is
        // refused, while a later 700-byte file still fits under 3,145,728.
        if (bytes->size() > kDeployFileLimit || total_ + bytes->size() > kDeployTotalLimit) return std::nullopt;
        if (!is_valid_utf8(*bytes)) return std::nullopt;
        return std::move(bytes).value();
    }

    UniqueFd root_fd_;
    DeploymentScan scan_;
    std::size_t total_ = 0;
};

// Compares the root with the home path as given and then with its canonical form, since the home
// path may itself lead through a link. When no home folder is known, nothing is refused here.
bool is_home(const std::string& resolved) {
    std::string home = home_folder();
    if (home.empty()) return false;
    if (resolved == home) return true;
    auto canonical = canonical_path(home);
    return canonical.ok() && *canonical == resolved;
}

}  // namespace

Result<DeploymentScan> deployment_scan(const std::string& root, const std::vector<std::string>& folders) {
    // Tested before the path is resolved: as a C string it would end at the NUL and name a
    // different folder.
    if (holds_nul(root)) return fail(kChooseRoot);
    std::string resolved = TRY(canonical_path(root));
    if (!is_folder(resolved) || resolved == "/" || is_home(resolved)) return fail(kChooseRoot);
    // From here on the root is held by descriptor and files are opened relative to it. The
    // resolved path serves only to walk and to cut paths down to relative ones.
    UniqueFd root_fd = TRY(platform::open_without_links(resolved, O_PATH | O_DIRECTORY, kChooseRoot));
    Scanner scanner(std::move(root_fd));
    scanner.scan_folder("", true);

    for (const std::string& folder : folders) {
        // The root counts, so 127 further folders fit. The test comes before the folder is looked
        // at: once 128 are recorded, one more list entry fails the whole scan, even a duplicate.
        // The walk below only stops with a warning.
        if (scanner.with_results() >= kDeployFolderLimit) return fail(kTooMany);
        auto checked = resolve_workspace_folder(root, folder);
        auto relative = checked.ok() ? remainder_below(*checked, resolved) : std::nullopt;
        // An empty remainder would stand for the root, which is already scanned.
        if (!relative || relative->empty()) {
            scanner.result().warnings.push_back("Skipped unavailable subproject " + folder + ".");
            continue;
        }
        scanner.scan_folder(*relative, true);
    }

    WalkOptions options;
    options.max_depth = kDeployWalkDepth;
    // The walk lists every folder above its last level anyway: those where it saw none of the
    // names are not opened a second time. (The filter may run on several threads.)
    std::mutex seen_lock;
    std::unordered_set<std::string> seen;
    options.filter = [&](const WalkEntry& entry) {
        // Notes the parent folder of a wanted name, whatever the real filter then decides. For
        // "/p/web/package.json" the path has 19 characters and the name 12, so 19 - 12 - 1 = 6 are
        // kept: "/p/web".
        if (entry.depth > 0 && wanted_names().count(entry.name)) {
            std::lock_guard guard(seen_lock);
            seen.emplace(entry.path.substr(0, entry.path.size() - entry.name.size() - 1));
        }
        return deploy_walk_filter(entry);
    };
    IgnoreWalker walker(resolved, options);
    std::size_t examined = 0;
    while (const WalkEntry* entry = walker.next()) {
        // Tested before the entry is handled: 800 entries pass and an 801st brings the warning,
        // while a walk that ends at 800 adds none. read_text keeps the total at or below its
        // limit, so the last test holds only when the budget is used up exactly.
        if (examined >= kDeployWalkLimit || scanner.with_results() >= kDeployFolderLimit ||
            scanner.total() > kDeployTotalLimit - 1) {
            scanner.result().warnings.push_back("Scan limit reached. Some nested folders were skipped.");
            break;
        }
        ++examined;
        // Folders at level 5 are yielded but not listed by the walk, so nothing was noted for them
        // and they must be opened. Above that level a folder absent from seen is skipped, which
        // relies on the filter having run on its children before the folder is yielded.
        bool listed = entry->depth >= kDeployWalkDepth;
        if (!listed) {
            std::lock_guard guard(seen_lock);
            listed = seen.count(std::string(entry->path)) > 0;
        }
        auto relative = remainder_below(entry->path, resolved);
        if (relative && listed) scanner.scan_folder(*relative, false);
    }
    return std::move(scanner.result());
}

std::string deployment_scan_json(const DeploymentScan& scan) {
    // An estimate to avoid regrowing the string. The fixed frame takes 29 characters of the 64,
    // and quotes, colon, braces and comma take 6 of the 8 per folder or file. The extra sixteenth
    // leaves room for escapes: 1,600 becomes 1,700. Warnings are not counted, so they may still
    // make the string grow.
    std::size_t size = 64;
    for (const auto& [folder, files] : scan.projects) {
        size += folder.size() + 8;
        for (const auto& [key, text] : files) size += key.size() + text.size() + 8;
    }
    std::string out;
    out.reserve(size + size / 16);
    out += "{\"projects\":{";
    // Commas go before each member but the first. A root holding just go.mod gives
    // {"projects":{".":{"go.mod":""}},"warnings":[]}.
    bool first_folder = true;
    for (const auto& [folder, files] : scan.projects) {
        if (!first_folder) out += ',';
        first_folder = false;
        append_json_string(out, folder);
        out += ":{";
        bool first_file = true;
        for (const auto& [key, text] : files) {
            if (!first_file) out += ',';
            first_file = false;
            append_json_string(out, key);
            out += ':';
            append_json_string(out, text);
        }
        out += '}';
    }
    out += "},\"warnings\":[";
    for (std::size_t i = 0; i < scan.warnings.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, scan.warnings[i]);
    }
    out += "]}";
    return out;
}

}  // namespace brindlex
