// Lexical path pieces shared by the path checks: components, "lies under", the remainder below
// a root, canonical paths, and the names the walks never enter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace brindlex {

// The elements of a path: repeated and trailing separators carry none, "." vanishes except at
// the very start of a relative path; a leading "/" is not an element (see is_absolute).
std::vector<std::string_view> path_components(std::string_view path);
inline bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Component by component: "/a/b" lies under "/a" (and "/a" under itself), "/ab" does not.
bool lies_under(std::string_view path, std::string_view root);

// The components of `path` after those of `root`, joined with "/"; nothing when the path does
// not begin with the root. Purely lexical.
std::optional<std::string> remainder_below(std::string_view path, std::string_view root);

// The operating system's canonical form (links, "." and ".." resolved); a system error text when
// any part is missing or unreadable.
Result<std::string> canonical_path(const std::string& path);

inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Build, cache and dependency folders no walk of a project enters (exact, case-sensitive).
bool is_skipped_folder_name(std::string_view name);

}  // namespace brindlex
