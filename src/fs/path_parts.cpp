// Lexical path pieces and canonical paths.
#include "fs/path_parts.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "util/os_error.h"

namespace brindlex {

// Splits paths into components and compares them lexically; canonical_path alone asks the disk.
// lies_under and remainder_below build on path_components, whose views point into the caller's
// string and must not outlive it. ".." stays an ordinary component, so "/a/../b" lies under "/a"
// until the path is made canonical.
std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t next = path.find('/', i);
        if (next == std::string_view::npos) next = path.size();
        std::string_view name = path.substr(i, next - i);
        // "./a/./b" gives ".", "a", "b"; in "/./a" the dot starts at index 1 and is dropped.
        bool keep = !name.empty() && (name != "." || (i == 0 && out.empty()));
        if (keep) out.push_back(name);
        i = next + 1;
    }
    return out;
}

bool lies_under(std::string_view path, std::string_view root) {
    // The leading slash is no component, so without this test "a/b" would lie under "/a".
    if (is_absolute(path) != is_absolute(root)) return false;
    auto p = path_components(path);
    auto r = path_components(root);
    // The size test comes first, as std::equal would read past the end of a shorter path.
    return p.size() >= r.size() && std::equal(r.begin(), r.end(), p.begin());
}

std::optional<std::string> remainder_below(std::string_view path, std::string_view root) {
    if (!lies_under(path, root)) return std::nullopt;
    auto p = path_components(path);
    std::string rest;
    for (std::size_t i = path_components(root).size(); i < p.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest.append(p[i]);
    }
    return rest;
}

Result<std::string> canonical_path(const std::string& path) {
    if (holds_nul(path)) return os_error(EINVAL);
    // Given no buffer, realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return os_error(errno);
    return std::string(resolved.get());
}

bool is_skipped_folder_name(std::string_view name) {
    static constexpr std::string_view kSkipped[] = {
        "out",      ".git",        ".tox",        "dist",         "venv",         "Pods",   ".next",
        ".nuxt",    ".venv",       "build",       ".turbo",       ".cache",       "target", "vendor",
        "coverage", "__pycache__", "DerivedData", "node_modules", ".pytest_cache"};
    return std::find(std::begin(kSkipped), std::end(kSkipped), name) != std::end(kSkipped);
}

}  // namespace brindlex
