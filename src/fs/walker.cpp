// The ignore-aware walker. Precedence follows the kinds, not the depth: a verdict of any
// `.ignore` file beats any `.gitignore`, which beats the repository's info/exclude, which beats
// the global excludes; within one kind the deepest file that has a verdict decides, and inside
// a file the last matching line. A folder holding `.git` starts a repository afresh: the outer
// `.gitignore` files stop applying there, `.ignore` files and the global excludes do not.
//
// Each folder's rules are one immutable link in a chain to its parent's, so a folder can be
// read and its entries decided on any thread as soon as its parent is done. The walk itself
// stays depth-first and in folder order; threads read ahead (a bounded number of folders, each
// holding a descriptor until the walk has entered it), and the walk reads a folder itself
// when no thread has got to it yet.
#include "fs/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <queue>
#include <mutex>
#include <thread>

#include <git2.h>

#include "platform/open_beneath.h"
#include "util/fd.h"
#include "util/fd_io.h"
#include "util/regular_file.h"

namespace brindlex {
namespace {

constexpr std::size_t kIgnoreFileLimit = 16u << 20;

// What one getdents64 call reads a folder's entries into.
struct DirentBuffer {
    alignas(dirent64) char bytes[std::size_t{1} << 15];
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
        case DT_DIR:
            return EntryType::Folder;
        case DT_REG:
            return EntryType::File;
        case DT_LNK:
            return EntryType::Link;
        case DT_UNKNOWN:
            break;
        default:
            return EntryType::Other;
    }
    struct stat st {};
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
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool is_folder_nofollow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

enum : int { kQueued, kRunning, kDone };

}  // namespace

// One folder's own ignore files, linked to the rules of the folder above.
struct IgnoreWalker::Rules {
    std::shared_ptr<const Rules> parent;
    std::size_t base_size = 0;  // length of the folder's path
    std::optional<IgnoreFile> dot_ignore, git_ignore;
    bool repository = false;  // the folder holds `.git`: git rules above it stop here
    // Shared along the chain: the innermost repository's info/exclude and its root's length,
    // and the global excludes (matched from the repository's root, else the walk's start).
    std::shared_ptr<const IgnoreFile> exclude;
    std::size_t repo_root_size = 0;
    std::shared_ptr<const IgnoreFile> global;
    std::size_t start_size = 0;

    bool ignores(std::string_view path, std::string_view name, bool is_dir) const {
        auto verdict = [&](const IgnoreFile& file, std::size_t base) {
            return file.match(below(path, base), name, is_dir);
        };
        for (const Rules* r = this; r; r = r->parent.get())
            if (r->dot_ignore)
                if (auto v = verdict(*r->dot_ignore, r->base_size); v != IgnoreVerdict::None)
                    return v == IgnoreVerdict::Ignore;
        for (const Rules* r = this; r; r = r->parent.get()) {
            if (r->git_ignore)
                if (auto v = verdict(*r->git_ignore, r->base_size); v != IgnoreVerdict::None)
                    return v == IgnoreVerdict::Ignore;
            if (r->repository) break;
        }
        if (exclude)
            if (auto v = verdict(*exclude, repo_root_size); v != IgnoreVerdict::None) return v == IgnoreVerdict::Ignore;
        if (global)
            if (auto v = verdict(*global, repo_root_size ? repo_root_size : start_size); v != IgnoreVerdict::None)
                return v == IgnoreVerdict::Ignore;
        return false;
    }
};

// One folder to read and decide: its entries, each kept or not, and its own rules. A kept
// folder below it gets a job of its own, created by whichever side gets there first.
struct IgnoreWalker::Job {
    struct Child {
        std::string path;  // the walk's path of the entry; its name is the tail
        std::size_t name_size = 0;
        EntryType type = EntryType::Other;
        bool keep = false;
        std::shared_ptr<Job> job;  // for a kept folder the walk will enter
    };

    std::atomic<int> state{kQueued};
    int parent_fd = -1;  // open until every job below it has been taken by the walk
    std::string name;    // below parent_fd ("" for the start, opened already)
    std::string path;
    int depth = 0;
    std::vector<std::uint32_t> order;  // child indices from the start: the walk's order of entering
    std::shared_ptr<const Rules> parent_rules;

    UniqueFd fd;
    bool failed = false;
    std::shared_ptr<const Rules> rules;
    std::vector<Child> children;

    // Opens and reads the folder, reads its ignore files and decides its entries.
    void run(const WalkOptions& options) {
        if (!fd) fd.reset(::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            failed = true;
            return;
        }
        bool has_git = false, git_is_folder = false, has_gitignore = false, has_ignore = false;
        // One read buffer per thread that reads folders, on the heap: a buffer of static
        // thread storage would be set up in every thread of the process, WebKit's and GLib's
        // threads included, whether or not it ever walks.
        thread_local const auto read_buffer = std::make_unique<DirentBuffer>();
        char* buffer = read_buffer->bytes;
        while (true) {
            ssize_t got = ::getdents64(fd.get(), buffer, sizeof read_buffer->bytes);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0) break;
            for (ssize_t offset = 0; offset < got;) {
                auto* d = reinterpret_cast<dirent64*>(buffer + offset);
                offset += d->d_reclen;
                const char* entry = d->d_name;
                if (entry[0] == '.' && (entry[1] == 0 || (entry[1] == '.' && entry[2] == 0))) continue;
                EntryType type = type_of(fd.get(), entry, d->d_type);
                std::string_view view(entry);
                if (view == ".git") {
                    has_git = true;
                    git_is_folder = type == EntryType::Folder;
                } else if (view == ".gitignore") {
                    has_gitignore = true;
                } else if (view == ".ignore") {
                    has_ignore = true;
                }
                Child& child = children.emplace_back();
                child.path = join(path, view);
                child.name_size = view.size();
                child.type = type;
            }
        }
        auto own = std::make_shared<Rules>(*parent_rules);  // inherits the shared parts
        own->parent = parent_rules;
        own->base_size = path.size();
        own->dot_ignore.reset();
        own->git_ignore.reset();
        own->repository = false;
        if (has_git) {
            own->repository = true;
            own->repo_root_size = path.size();
            own->exclude.reset();
            if (git_is_folder)
                if (auto file = read_ignore_at(fd.get(), ".git/info/exclude"))
                    own->exclude = std::make_shared<const IgnoreFile>(std::move(*file));
        }
        if (has_gitignore) own->git_ignore = read_ignore_at(fd.get(), ".gitignore");
        if (has_ignore) own->dot_ignore = read_ignore_at(fd.get(), ".ignore");
        rules = own;

        bool descends = options.max_depth < 0 || depth + 1 < options.max_depth;
        for (std::uint32_t index = 0; index < children.size(); ++index) {
            Child& child = children[index];
            WalkEntry entry;
            entry.depth = depth + 1;
            entry.path = child.path;
            entry.name = std::string_view(child.path).substr(child.path.size() - child.name_size);
            entry.type = child.type;
            child.keep = (!options.filter || options.filter(entry)) &&
                         !rules->ignores(entry.path, entry.name, child.type == EntryType::Folder);
            if (child.keep && descends && child.type == EntryType::Folder) {
                child.job = std::make_shared<Job>();
                child.job->parent_fd = fd.get();
                child.job->name = std::string(entry.name);
                child.job->path = child.path;
                child.job->depth = depth + 1;
                child.job->order = order;
                child.job->order.push_back(index);
                child.job->parent_rules = rules;
            }
        }
    }
};

// The threads that read ahead, always the queued folder the walk will enter soonest. Folders
// take microseconds each, so threads look for work a while before they sleep.
class IgnoreWalker::Prefetcher {
  public:
    explicit Prefetcher(const WalkOptions& options) : options_(options) {
        unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0, n = std::min(4u, cores - 1); i < n; ++i) threads_.emplace_back([this] { work(); });
    }
    ~Prefetcher() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
            queue_ = {};
            queued_ = 0;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    // The jobs of a folder's kept folders, once that folder is done.
    void submit(const Job& done) {
        std::vector<std::shared_ptr<Job>> jobs;
        for (const auto& child : done.children)
            if (child.job) jobs.push_back(child.job);
        if (jobs.empty()) return;
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& job : jobs) queue_.push(std::move(job));
        queued_ += jobs.size();
        if (sleeping_) wake_.notify_all();
    }

    // The walk needs this folder now: reads it here unless a thread has started it.
    void take(Job& job) {
        int expected = kQueued;
        if (job.state.compare_exchange_strong(expected, kRunning)) {
            job.run(options_);
            submit(job);
            job.state.store(kDone, std::memory_order_release);
            return;
        }
        while (job.state.load(std::memory_order_acquire) != kDone) std::this_thread::yield();
        if (unclaimed_.fetch_sub(1) == kUnclaimedLimit) {
            std::lock_guard<std::mutex> guard(lock_);
            wake_.notify_all();
        }
    }

  private:
    // Finished folders wait with their descriptor open until the walk enters them.
    static constexpr std::size_t kUnclaimedLimit = 96;

    bool can_work() const { return stop_ || (queued_.load() > 0 && unclaimed_.load() < kUnclaimedLimit); }

    void work() {
        while (true) {
            for (int spin = 0; spin < 200 && !can_work(); ++spin) std::this_thread::yield();
            std::unique_lock<std::mutex> guard(lock_);
            if (!can_work()) {
                ++sleeping_;
                wake_.wait(guard, [&] { return can_work(); });
                --sleeping_;
            }
            if (stop_) return;
            if (queue_.empty()) continue;
            std::shared_ptr<Job> job = queue_.top();
            queue_.pop();
            --queued_;
            guard.unlock();
            int expected = kQueued;
            if (!job->state.compare_exchange_strong(expected, kRunning)) continue;
            job->run(options_);
            submit(*job);
            ++unclaimed_;
            job->state.store(kDone, std::memory_order_release);
        }
    }

    const WalkOptions& options_;
    std::mutex lock_;
    std::condition_variable wake_;
    struct Later {
        bool operator()(const std::shared_ptr<Job>& a, const std::shared_ptr<Job>& b) const {
            return a->order > b->order;
        }
    };
    std::priority_queue<std::shared_ptr<Job>, std::vector<std::shared_ptr<Job>>, Later> queue_;
    std::atomic<std::size_t> queued_{0};
    std::atomic<std::size_t> unclaimed_{0};
    std::atomic<bool> stop_{false};
    std::size_t sleeping_ = 0;
    std::vector<std::thread> threads_;
};

struct IgnoreWalker::Frame {
    std::shared_ptr<Job> job;  // the folder: its descriptor, rules and decided entries
    int depth = 0;
    std::size_t next_child = 0;
};

namespace {

// The rules that hold at the start: the global excludes, and (when asked) the ignore files of
// the folders above it, `.gitignore` ones only up to the innermost folder holding `.git`.
std::shared_ptr<const IgnoreWalker::Rules> rules_above(const std::string& start, bool parent_ignores) {
    using Rules = IgnoreWalker::Rules;
    auto top = std::make_shared<Rules>();
    top->start_size = start.size();
    std::string global = global_excludes_path();
    if (!global.empty()) {
        UniqueFd fd(::open(global.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (fd)
            if (auto file = read_ignore_file(std::move(fd)))
                top->global = std::make_shared<const IgnoreFile>(std::move(*file));
    }
    if (!parent_ignores) return top;
    std::vector<std::string> ancestors;  // "/" first, the start's parent last
    for (std::size_t slash = start.find('/'); slash != std::string::npos && slash + 1 < start.size();
         slash = start.find('/', slash + 1))
        ancestors.push_back(slash == 0 ? "/" : start.substr(0, slash));
    int repo = -1;
    for (int i = static_cast<int>(ancestors.size()) - 1; i >= 0; --i)
        if (entry_exists(join(ancestors[i], ".git"))) {
            repo = i;
            break;
        }
    std::shared_ptr<const Rules> chain = top;
    for (int i = 0; i < static_cast<int>(ancestors.size()); ++i) {
        const std::string& folder = ancestors[i];
        auto rules = std::make_shared<Rules>(*chain);
        rules->parent = chain;
        rules->base_size = folder.size();
        rules->dot_ignore = read_ignore_path(join(folder, ".ignore"));
        rules->git_ignore = i >= repo ? read_ignore_path(join(folder, ".gitignore")) : std::nullopt;
        rules->repository = i == repo;
        if (i == repo) {
            rules->repo_root_size = folder.size();
            rules->exclude.reset();
            if (is_folder_nofollow(join(folder, ".git")))
                if (auto file = read_ignore_path(join(folder, ".git/info/exclude")))
                    rules->exclude = std::make_shared<const IgnoreFile>(std::move(*file));
        }
        chain = rules;
    }
    return chain;
}

}  // namespace

IgnoreWalker::IgnoreWalker(std::string start, WalkOptions options)
    : options_(std::move(options)), start_(std::move(start)) {
    while (start_.size() > 1 && start_.back() == '/') start_.pop_back();
}

IgnoreWalker::~IgnoreWalker() {
    prefetcher_.reset();  // its threads may still open folders beneath the frames' descriptors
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
        if (options_.max_depth == 0) return &current_;
        auto job = std::make_shared<Job>();
        job->fd = std::move(opened).value();
        job->path = start_;
        job->parent_rules = rules_above(start_, options_.parent_ignores);
        job->run(options_);
        if (job->failed) ++errors_;
        // Threads only pay where there is more than one folder to enter.
        std::size_t folders = 0;
        for (const auto& child : job->children) folders += child.job != nullptr;
        if (folders > 0 && (options_.max_depth < 0 || options_.max_depth > 2)) {
            prefetcher_ = std::make_unique<Prefetcher>(options_);
            prefetcher_->submit(*job);
        }
        frames_.push_back(Frame{std::move(job), 0, 0});
        return &current_;
    }
    while (!frames_.empty()) {
        Frame& frame = frames_.back();
        Job& folder = *frame.job;
        if (frame.next_child >= folder.children.size()) {
            frames_.pop_back();
            continue;
        }
        Job::Child& child = folder.children[frame.next_child++];
        if (!child.keep) continue;
        current_path_ = std::move(child.path);
        current_.depth = frame.depth + 1;
        current_.name = std::string_view(current_path_).substr(current_path_.size() - child.name_size);
        current_.type = child.type;
        current_.path = current_path_;
        if (child.job) {
            std::shared_ptr<Job> job = std::move(child.job);
            if (prefetcher_) {
                prefetcher_->take(*job);
            } else {
                job->run(options_);
            }
            if (job->failed) ++errors_;
            int depth = current_.depth;
            if (job->fd) frames_.push_back(Frame{std::move(job), depth, 0});  // `frame` may move after this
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
