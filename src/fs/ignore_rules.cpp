// gitignore(5) patterns and their glob match, written from the manual page's rules.
#include "fs/ignore_rules.h"

#include <cctype>
#include <cstring>

namespace brindlex {
namespace {

// Parses ignore-file text into patterns and decides which of them speaks for a path. Parsing sorts
// simple patterns into plain string comparisons; the rest go through a recursive glob matcher that
// walks pattern and text together. These outcomes tell a star in that matcher whether to go on:
// after NoMatch it may try a later start, AbortAll says no later start can help, and
// AbortToDoubleStar says only a "**" that crosses folders may try further. Outside the matcher,
// everything except Match counts as no match.
enum class Outcome { Match, NoMatch, AbortAll, AbortToDoubleStar };

// The character comes in as unsigned char because the ctype functions are undefined for negative
// values, which bytes above 0x7F would be as a signed char.
bool class_name_matches(std::string_view name, unsigned char c) {
    if (name == "alnum") return std::isalnum(c);
    if (name == "alpha") return std::isalpha(c);
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return std::iscntrl(c);
    if (name == "digit") return std::isdigit(c);
    if (name == "graph") return std::isgraph(c);
    if (name == "lower") return std::islower(c);
    if (name == "print") return std::isprint(c);
    if (name == "punct") return std::ispunct(c);
    if (name == "space") return std::isspace(c);
    if (name == "upper") return std::isupper(c);
    if (name == "xdigit") return std::isxdigit(c);
    return false;
}

// Separates a misspelt class, which ends the whole match, from a real class that does not hold the
// character. A name added to class_name_matches must be added here too, or the bracket aborts
// before it is tested.
bool known_class(std::string_view name) {
    static constexpr std::string_view kNames[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                                  "lower", "print", "punct", "space", "upper", "xdigit"};
    for (auto known : kNames)
        if (name == known) return true;
    return false;
}

// A bracket expression starting at p[i] == '['. Sets `next` past its ']' and answers whether
// `c` is in it; Outcome::AbortAll when the bracket never closes (no text can match then).
Outcome match_bracket(std::string_view p, std::size_t i, unsigned char c, std::size_t& next) {
    ++i;
    bool negated = false;
    if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
        negated = true;
        ++i;
    }
    bool matched = false;
    // The last single character, which a following "-" can use as the low end of a range; -1 when
    // there is none, as at the start or after a range or class.
    int previous = -1;
    bool first = true;
    while (true) {
        if (i >= p.size()) return Outcome::AbortAll;
        unsigned char pc = static_cast<unsigned char>(p[i]);
        // A "]" in first place is an ordinary member, so "[]a]" holds "]" and "a". The same goes
        // after a negation sign, since that is skipped before `first` is used.
        if (pc == ']' && !first) break;
        first = false;
        if (pc == '\\') {
            if (++i >= p.size()) return Outcome::AbortAll;
            pc = static_cast<unsigned char>(p[i]);
            if (pc == c) matched = true;
            previous = pc;
        } else if (pc == '-' && previous >= 0 && i + 1 < p.size() && p[i + 1] != ']') {
            ++i;
            unsigned char high = static_cast<unsigned char>(p[i]);
            if (high == '\\') {
                if (++i >= p.size()) return Outcome::AbortAll;
                high = static_cast<unsigned char>(p[i]);
            }
            // In "[a-c]" the "a" was already taken as a member and kept in `previous`, so "b"
            // matches here with high "c". Clearing `previous` afterwards makes the second "-" of
            // "[a-c-e]" a plain member. A "-" right before the closing "]" never gets here and is
            // literal too.
            if (c >= previous && c <= high) matched = true;
            previous = -1;
        } else if (pc == '[' && i + 1 < p.size() && p[i + 1] == ':') {
            std::size_t end = p.find(":]", i + 2);
            // Without a later ":]" the "[" is just a member of the set.
            if (end == std::string_view::npos) {
                if (pc == c) matched = true;
                previous = pc;
            } else {
                std::string_view name = p.substr(i + 2, end - i - 2);
                if (!known_class(name)) return Outcome::AbortAll;  // a malformed class matches nothing
                if (class_name_matches(name, c)) matched = true;
                // Stops on the "]" of ":]"; the increment at the end of the loop steps past it. In
                // "[[:digit:]x]" the name ends at index 8, i becomes 9, and reading goes on at the
                // "x".
                i = end + 1;
                previous = -1;
            }
        } else {
            if (pc == c) matched = true;
            previous = pc;
        }
        ++i;
    }
    next = i + 1;
    // Reading on to the closing bracket even after a hit is what gives the caller the right
    // `next`.
    return matched != negated ? Outcome::Match : Outcome::NoMatch;
}

// Matches the pattern from pi against the text from ti. Ordinary characters advance both in the
// loop; a star recurses for the remainder at each place it could end. The whole text must be used
// up, so "a" does not match "ab".
Outcome match_from(std::string_view p, std::size_t pi, std::string_view t, std::size_t ti) {
    while (pi < p.size()) {
        unsigned char pc = static_cast<unsigned char>(p[pi]);
        // Only a star can match an exhausted text. Trying a later start would leave even less
        // text, hence AbortAll and not NoMatch. Past this line the cases other than the star can
        // rely on tc being a real character.
        if (ti >= t.size() && pc != '*') return Outcome::AbortAll;
        unsigned char tc = ti < t.size() ? static_cast<unsigned char>(t[ti]) : 0;
        switch (pc) {
            case '\\':
                if (++pi >= p.size()) return Outcome::NoMatch;  // a trailing backslash matches nothing
                if (static_cast<unsigned char>(p[pi]) != tc) return Outcome::NoMatch;
                ++pi;
                ++ti;
                break;
            case '?':
                if (tc == '/') return Outcome::NoMatch;
                ++pi;
                ++ti;
                break;
            case '[': {
                if (tc == '/') return Outcome::NoMatch;
                std::size_t next = pi;
                Outcome inside = match_bracket(p, pi, tc, next);
                if (inside != Outcome::Match) return inside;
                pi = next;
                ++ti;
                break;
            }
            case '*': {
                std::size_t first = pi;
                while (pi < p.size() && p[pi] == '*') ++pi;
                bool doubled = pi - first >= 2;
                bool crosses = false;
                if (doubled) {
                    bool starts = first == 0 || p[first - 1] == '/';
                    bool ends = pi == p.size() || p[pi] == '/';
                    crosses = starts && ends;
                    // "**/" may stand for no folder at all.
                    if (crosses && pi < p.size() && match_from(p, pi + 1, t, ti) == Outcome::Match)
                        return Outcome::Match;
                }
                if (pi == p.size()) {
                    if (!crosses && t.find('/', ti) != std::string_view::npos) return Outcome::AbortToDoubleStar;
                    return Outcome::Match;
                }
                if (!crosses && p[pi] == '/') {
                    // A single star before "/" stays within this component.
                    std::size_t slash = t.find('/', ti);
                    if (slash == std::string_view::npos) return Outcome::AbortAll;
                    // The star has taken the rest of the component; the outer loop then matches
                    // the "/" itself, so ti must stay on it.
                    ti = slash;
                    break;
                }
                for (;; ++ti) {
                    // Skip quickly to where the next literal character could match.
                    if (pi < p.size() && p[pi] != '\\' && p[pi] != '?' && p[pi] != '[' && p[pi] != '*') {
                        while (ti < t.size() && t[ti] != p[pi] && (crosses || t[ti] != '/')) ++ti;
                    }
                    if (ti > t.size()) break;
                    Outcome rest = match_from(p, pi, t, ti);
                    if (rest != Outcome::NoMatch) {
                        // A crossing star ignores AbortToDoubleStar and tries further along; any
                        // other outcome, a full match included, goes straight up.
                        if (!crosses || rest != Outcome::AbortToDoubleStar) return rest;
                    } else if (!crosses && ti < t.size() && t[ti] == '/') {
                        // A single star may not step over "/". For "*.c" against "src/a.c" the
                        // scan stops at index 3, the remainder ".c" fails there, and the search
                        // ends without reaching "a.c".
                        return Outcome::AbortToDoubleStar;
                    }
                    if (ti >= t.size()) break;
                }
                return Outcome::AbortAll;
            }
            default:
                if (pc != tc) return Outcome::NoMatch;
                ++pi;
                ++ti;
                break;
        }
    }
    return ti == t.size() ? Outcome::Match : Outcome::NoMatch;
}

bool has_glob_characters(std::string_view s) { return s.find_first_of("*?[\\") != std::string_view::npos; }

// Trailing spaces go unless the last one is escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == ' ') {
        std::size_t backslashes = 0;
        // An odd number of backslashes means the space itself is escaped; with an even number they
        // escape each other and the space goes. "a\" followed by two spaces keeps one of them.
        for (std::size_t k = end - 1; k > 0 && line[k - 1] == '\\'; --k) ++backslashes;
        if (backslashes % 2 == 1) break;
        --end;
    }
    return line.substr(0, end);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    return match_from(pattern, 0, text, 0) == Outcome::Match;
}

// The steps depend on their order: the "!" goes before the trailing "/" is looked for, and
// `anchored` is read before the leading "/" is dropped. "!/build/" thus becomes the glob "build",
// negated, for folders only and anchored. An escaped "\#" or "\!" at the start is not taken as a
// marker, and its backslash is left for the glob match.
IgnoreFile IgnoreFile::parse(std::string_view text) {
    IgnoreFile file;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find('\n', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(i, end - i);
        i = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        line = trim_trailing_spaces(line);
        Pattern pattern;
        if (!line.empty() && line.front() == '!') {
            pattern.negated = true;
            line.remove_prefix(1);
        }
        if (!line.empty() && line.back() == '/') {
            pattern.dir_only = true;
            line.remove_suffix(1);
        }
        if (line.empty()) continue;
        // The trailing "/" is already gone, so "build/" is not anchored and applies at any depth,
        // while "/build" and "a/b" are.
        pattern.anchored = line.find('/') != std::string_view::npos;
        if (line.front() == '/') line.remove_prefix(1);
        if (line.empty()) continue;
        pattern.glob = std::string(line);
        // The shortcuts compare the last component only, so anchored patterns keep the Glob shape
        // even without wildcards. "*.o" becomes the suffix ".o" and "tmp*" the prefix "tmp";
        // something like "a*b" stays a glob.
        if (!pattern.anchored) {
            if (!has_glob_characters(line)) {
                pattern.shape = Shape::Exact;
                pattern.literal = pattern.glob;
            } else if (line.front() == '*' && line.size() > 1 && !has_glob_characters(line.substr(1))) {
                pattern.shape = Shape::Suffix;
                pattern.literal = std::string(line.substr(1));
            } else if (line.back() == '*' && line.size() > 1 && !has_glob_characters(line.substr(0, line.size() - 1))) {
                pattern.shape = Shape::Prefix;
                pattern.literal = std::string(line.substr(0, line.size() - 1));
            }
        }
        file.patterns_.push_back(std::move(pattern));
    }
    return file;
}

IgnoreVerdict IgnoreFile::match(std::string_view relative, std::string_view name, bool is_dir) const {
    // Walks from the last pattern back and stops at the first hit, so later lines override earlier
    // ones: after "*.log" and "!keep.log", "keep.log" gets Keep and "other.log" gets Ignore. None
    // means no pattern applied, which is not the same as Keep.
    for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
        const Pattern& p = *it;
        if (p.dir_only && !is_dir) continue;
        bool hit = false;
        switch (p.shape) {
            case Shape::Exact:
                hit = name == p.literal;
                break;
            case Shape::Suffix:
                hit = name.size() >= p.literal.size() && name.ends_with(p.literal);
                break;
            case Shape::Prefix:
                hit = name.starts_with(p.literal);
                break;
            case Shape::Glob:
                hit = glob_match(p.glob, p.anchored ? relative : name);
                break;
        }
        if (hit) return p.negated ? IgnoreVerdict::Keep : IgnoreVerdict::Ignore;
    }
    return IgnoreVerdict::None;
}

}  // namespace brindlex
