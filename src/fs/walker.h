// The ignore-aware walker: a depth-first walk of one folder that never follows links, keeps
// hidden entries, and leaves out what git's ignore files and `.ignore` files hide, inside a
// repository or not. One filter decides both whether an entry is yielded and whether a folder
// is entered. Entries come in the order of a sequential depth-first walk; the folders ahead of
// it are read and decided on a few threads. Written by hand: no Debian C or C++ library walks
// with gitignore rules.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/ignore_rules.h"

namespace brindlex {

enum class EntryType { Folder, File, Link, Other };

struct WalkEntry {
    int depth = 0;                      // 0 for the starting folder
    std::string_view name;              // the last component (the starting folder's own name at depth 0)
    EntryType type = EntryType::Other;  // the entry's own type: a link is a link
    std::string_view path;              // the start joined with the names below it
};

using WalkFilter = std::function<bool(const WalkEntry&)>;

struct WalkOptions {
    int max_depth = -1;  // -1: no limit; 1: the starting folder's own entries
    // Read `.gitignore` files above the start up to the innermost folder holding `.git` (all
    // the way up outside repositories), `.ignore` files above it all the way up, and the
    // repository's `info/exclude`. Without it only the ignore files inside the walk count.
    bool parent_ignores = true;
    WalkFilter filter;  // empty: keep everything the ignore rules keep
};

class IgnoreWalker {
  public:
    // The start is opened at once without following links; a failure ends the walk at once
    // (counted in errors()). The filter may be called from several threads at once.
    IgnoreWalker(std::string start, WalkOptions options);
    ~IgnoreWalker();
    IgnoreWalker(const IgnoreWalker&) = delete;
    IgnoreWalker& operator=(const IgnoreWalker&) = delete;

    // The next entry, valid until the next call; nothing once the walk has ended.
    const WalkEntry* next();
    // Folders that could not be opened or read: passed over, counted here.
    std::size_t errors() const { return errors_; }

    struct Rules;
    struct Job;
    class Prefetcher;

  private:
    struct Frame;

    WalkOptions options_;
    std::string start_;
    std::shared_ptr<const Rules> top_rules_;  // the global excludes and the files above the start
    std::vector<Frame> frames_;
    std::unique_ptr<Prefetcher> prefetcher_;
    WalkEntry current_;
    std::string current_path_;
    bool started_ = false;
    std::size_t errors_ = 0;
};

// The user's global git excludes file: `core.excludesFile` from git's configuration (libgit2),
// else `$XDG_CONFIG_HOME/git/ignore`, else `~/.config/git/ignore`; "" when none applies.
std::string global_excludes_path();

}  // namespace brindlex
