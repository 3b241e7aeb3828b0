// The ignore-aware walker. Precedence follows the kinds, not the depth: a verdict of any
// `.ignore` file beats any `.gitignore`, which beats the repository's info/exclude, which beats
// the global excludes; within one kind the deepest file that has a verdict decides, and inside
// a file the last matching line. A folder holding `.git` starts a repository afresh: the outer
// `.gitignore` files stop applying there, `.ignore` files and the global excludes do not.
#include "fs/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <git2.h>

#include "platform/open_beneath.h"
#include "util/regular_file.h"

namespace brindlex {
namespace {

constexpr std::size_t kIgnoreFileLimit = 16u << 20;

struct Applied {
    std::size_t base_size;  // length of the folder path the file applies to
    IgnoreFile file;
};

// The path below a folder given by the length of its path ("/" has length 1).
std::string_view below(std::string_view path, std::size_t base_size) {
    std::size_t skip = base_size <= 1 ? 1 : base_size + 1;
    return skip >= path.size() ? std::string_view() : path.substr(skip);
}

std::optional<IgnoreFile> read_ignore_file(Result<UniqueFd> opened) {
    if (!opened.ok()) return std::nullopt;
    auto regular = keep_if_regular(std::move(opened).value());
    if (!regular.ok()) return std::nullopt;
    auto text = read_at_most(regular->get(), kIgnoreFileLimit);
    if (!text.ok()) return std::nullopt;
    IgnoreFile file = IgnoreFile::parse(*text);
    if (file.empty()) return std::nullopt;
    return file;
}

std::optional<IgnoreFile> read_ignore_at(int folder_fd, std::string_view relative) {
    return read_ignore_file(platform::open_beneath(folder_fd, relative, O_RDONLY | O_NONBLOCK, "link"));
}

std::optional<IgnoreFile> read_ignore_path(const std::string& path) {
    return read_ignore_file(platform::open_without_links(path, O_RDONLY | O_NONBLOCK, "link"));
}

EntryType type_of(int folder_fd, const char* name, unsigned char d_type) {
    switch (d_type) {
    case DT_DIR: return EntryType::Folder;
    case DT_REG: return EntryType::File;
    case DT_LNK: return EntryType::Link;
    case DT_UNKNOWN: break;
    default: return EntryType::Other;
    }
    struct stat st{};
    if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::Other;
    if (S_ISDIR(st.st_mode)) return EntryType::Folder;
    if (S_ISREG(st.st_mode)) return EntryType::File;
    if (S_ISLNK(st.st_mode)) return EntryType::Link;
    return EntryType::Other;
}

std::string join(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (out.empty() || out.back() != '/') out += '/';
    out.append(name);
    return out;
}

bool entry_exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

bool is_folder_nofollow(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

struct IgnoreWalker::Rules {
    std::vector<Applied> dot_ignore;
    std::vector<Applied> git_ignore;
    std::vector<Applied> excludes;  // one per repository met; frames point into it
    std::optional<IgnoreFile> global;
};

IgnoreWalker::IgnoreWalker(std::string start, WalkOptions options)
    : options_(std::move(options)), start_(std::move(start)), rules_(std::make_unique<Rules>()) {
    while (start_.size() > 1 && start_.back() == '/') start_.pop_back();
}

IgnoreWalker::~IgnoreWalker() = default;

void IgnoreWalker::load_parent_ignores(const std::string& start) {
    std::vector<std::string> ancestors;  // "/" first, the start's parent last
    for (std::size_t slash = start.find('/'); slash != std::string::npos && slash < start.size();
         slash = start.find('/', slash + 1)) {
        ancestors.push_back(slash == 0 ? "/" : start.substr(0, slash));
        if (slash + 1 >= start.size()) break;
    }
    if (!ancestors.empty() && ancestors.back() == start) ancestors.pop_back();
    int repo = -1;
    for (int i = static_cast<int>(ancestors.size()) - 1; i >= 0; --i)
        if (entry_exists(join(ancestors[i], ".git"))) {
            repo = i;
            break;
        }
    for (int i = 0; i < static_cast<int>(ancestors.size()); ++i) {
        const std::string& folder = ancestors[i];
        if (auto file = read_ignore_path(join(folder, ".ignore"))) rules_->dot_ignore.push_back({folder.size(), std::move(*file)});
        if (i >= repo)
            if (auto file = read_ignore_path(join(folder, ".gitignore")))
                rules_->git_ignore.push_back({folder.size(), std::move(*file)});
    }
    if (repo >= 0) {
        const std::string& top = ancestors[repo];
        parent_repo_size_ = top.size();
        if (is_folder_nofollow(join(top, ".git")))
            if (auto file = read_ignore_path(join(top, ".git/info/exclude"))) {
                rules_->excludes.push_back({top.size(), std::move(*file)});
                parent_exclude_ = static_cast<int>(rules_->excludes.size()) - 1;
            }
    }
}

void IgnoreWalker::enter(UniqueFd fd, std::string path, int depth, const Frame* parent) {
    Frame frame;
    frame.depth = depth;
    frame.dot_ignore_mark = rules_->dot_ignore.size();
    frame.git_ignore_mark = rules_->git_ignore.size();
    frame.git_floor = parent ? parent->git_floor : parent_floor_;
    frame.exclude = parent ? parent->exclude : parent_exclude_;
    frame.repo_root_size = parent ? parent->repo_root_size : parent_repo_size_;
    bool has_git = false, has_gitignore = false, has_ignore = false;
    bool git_is_folder = false;
    // The folder's entries straight from the descriptor, in the order the folder keeps them.
    alignas(dirent64) static thread_local char buffer[1 << 16];
    while (true) {
        ssize_t got = ::getdents64(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ++errors_;
            if (frame.children.empty()) return;
            break;
        }
        if (got == 0) break;
        for (ssize_t offset = 0; offset < got;) {
            auto* d = reinterpret_cast<dirent64*>(buffer + offset);
            offset += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            EntryType type = type_of(fd.get(), name, d->d_type);
            std::string_view view(name);
            if (view == ".git") {
                has_git = true;
                git_is_folder = type == EntryType::Folder;
            } else if (view == ".gitignore") {
                has_gitignore = true;
            } else if (view == ".ignore") {
                has_ignore = true;
            }
            frame.children.push_back({std::string(view), type});
        }
    }

    if (has_git) {
        frame.git_floor = rules_->git_ignore.size();
        frame.repo_root_size = path.size();
        frame.exclude = -1;
        if (git_is_folder)
            if (auto file = read_ignore_at(fd.get(), ".git/info/exclude")) {
                rules_->excludes.push_back({path.size(), std::move(*file)});
                frame.exclude = static_cast<int>(rules_->excludes.size()) - 1;
            }
    }
    if (has_gitignore)
        if (auto file = read_ignore_at(fd.get(), ".gitignore")) rules_->git_ignore.push_back({path.size(), std::move(*file)});
    if (has_ignore)
        if (auto file = read_ignore_at(fd.get(), ".ignore")) rules_->dot_ignore.push_back({path.size(), std::move(*file)});
    frame.fd = std::move(fd);
    frame.path = std::move(path);
    frames_.push_back(std::move(frame));
}

bool IgnoreWalker::ignored(const Frame& frame, std::string_view path, std::string_view name, bool is_dir) const {
    auto decide = [&](const Applied& applied) { return applied.file.match(below(path, applied.base_size), name, is_dir); };
    for (std::size_t i = rules_->dot_ignore.size(); i-- > 0;)
        if (auto v = decide(rules_->dot_ignore[i]); v != IgnoreVerdict::None) return v == IgnoreVerdict::Ignore;
    for (std::size_t i = rules_->git_ignore.size(); i-- > frame.git_floor;)
        if (auto v = decide(rules_->git_ignore[i]); v != IgnoreVerdict::None) return v == IgnoreVerdict::Ignore;
    if (frame.exclude >= 0)
        if (auto v = decide(rules_->excludes[frame.exclude]); v != IgnoreVerdict::None) return v == IgnoreVerdict::Ignore;
    if (rules_->global) {
        std::size_t base = frame.repo_root_size ? frame.repo_root_size : start_.size();
        auto v = rules_->global->match(below(path, base), name, is_dir);
        if (v != IgnoreVerdict::None) return v == IgnoreVerdict::Ignore;
    }
    return false;
}

const WalkEntry* IgnoreWalker::next() {
    if (!started_) {
        started_ = true;
        auto opened = platform::open_without_links(start_, O_RDONLY | O_DIRECTORY, "link");
        if (!opened.ok()) {
            ++errors_;
            return nullptr;
        }
        current_path_ = start_;
        std::size_t slash = current_path_.rfind('/');
        current_.depth = 0;
        current_.name = slash == std::string::npos ? std::string_view(current_path_)
                                                   : std::string_view(current_path_).substr(slash + 1);
        current_.type = EntryType::Folder;
        current_.path = current_path_;
        if (options_.filter && !options_.filter(current_)) return nullptr;
        std::string global = global_excludes_path();
        if (!global.empty()) {
            UniqueFd fd(::open(global.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (fd) rules_->global = read_ignore_file(std::move(fd));
        }
        if (options_.parent_ignores) load_parent_ignores(start_);
        if (options_.max_depth != 0) enter(std::move(opened).value(), start_, 0, nullptr);
        return &current_;
    }
    while (!frames_.empty()) {
        Frame& frame = frames_.back();
        if (frame.next_child >= frame.children.size()) {
            rules_->dot_ignore.resize(frame.dot_ignore_mark);
            rules_->git_ignore.resize(frame.git_ignore_mark);
            frames_.pop_back();
            continue;
        }
        const Child& child = frame.children[frame.next_child++];
        current_path_.assign(frame.path);  // reuses the buffer: no allocation per entry
        if (current_path_.back() != '/') current_path_ += '/';
        current_path_ += child.name;
        current_.depth = frame.depth + 1;
        current_.name = std::string_view(current_path_).substr(current_path_.size() - child.name.size());
        current_.type = child.type;
        current_.path = current_path_;
        if (options_.filter && !options_.filter(current_)) continue;
        if (ignored(frame, current_path_, current_.name, child.type == EntryType::Folder)) continue;
        if (child.type == EntryType::Folder && (options_.max_depth < 0 || current_.depth < options_.max_depth)) {
            UniqueFd fd(::openat(frame.fd.get(), child.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd)
                ++errors_;
            else
                enter(std::move(fd), current_path_, current_.depth, &frame);  // `frame` may move after this
        }
        return &current_;
    }
    return nullptr;
}

std::string global_excludes_path() {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    static bool initialised = git_libgit2_init() > 0;
    std::string found;
    if (initialised) {
        // The configuration's folders follow HOME and XDG_CONFIG_HOME as they are now.
        git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, nullptr);
        git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, nullptr);
        git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, nullptr);
        git_config* config = nullptr;
        if (git_config_open_default(&config) == 0) {
            git_buf buf = GIT_BUF_INIT;
            if (git_config_get_path(&buf, config, "core.excludesfile") == 0 && buf.ptr) found = buf.ptr;
            git_buf_dispose(&buf);
            git_config_free(config);
        }
    }
    if (!found.empty()) return found;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/git/ignore";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/git/ignore";
    return {};
}

}  // namespace brindlex
