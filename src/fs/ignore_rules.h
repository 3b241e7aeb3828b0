// One ignore file (.gitignore, .ignore, info/exclude, the global excludes file) parsed into its
// patterns, and the gitignore(5) glob match. Written by hand: Debian has no C or C++ library
// for gitignore rules (libgit2's needs an opened repository and knows no `.ignore`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindlex {

// Glob match in path mode: "*", "?" and "[...]" never match "/"; "**" bounded by "/" (or the
// ends) matches any number of folders; "\" takes the next character literally.
bool glob_match(std::string_view pattern, std::string_view text);

enum class IgnoreVerdict { None, Ignore, Keep };

class IgnoreFile {
  public:
    static IgnoreFile parse(std::string_view text);
    bool empty() const { return patterns_.empty(); }

    // The verdict of the last pattern that matches the path, given relative to the folder the
    // file applies to ("src/a.txt"); `name` is its last component.
    IgnoreVerdict match(std::string_view relative, std::string_view name, bool is_dir) const;

  private:
    enum class Shape { Exact, Suffix, Prefix, Glob };
    struct Pattern {
        std::string glob;     // without "!", the trailing "/" and a leading "/"
        std::string literal;  // the fixed part for the fast shapes
        Shape shape = Shape::Glob;
        bool negated = false;
        bool dir_only = false;
        bool anchored = false;  // had a "/" before its end: matched against the whole relative path
    };
    std::vector<Pattern> patterns_;
};

}  // namespace brindlex
