// The workspace-folder rule, checked component by component without following links.
#include "fs/workspace_rule.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "util/os_error.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

constexpr const char* kInside = "Choose a folder inside this workspace";
constexpr const char* kNoLink = "Choose a folder, not a symbolic link";

Result<std::string> canonical(const std::string& path) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return os_error(errno);
    return std::string(resolved.get());
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t next = path.find('/', i);
        if (next == std::string_view::npos) next = path.size();
        if (next > i) out.push_back(path.substr(i, next - i));
        i = next + 1;
    }
    return out;
}

// Component by component: "/a/b" is under "/a", "/ab" is not.
bool lies_under(std::string_view path, std::string_view root) {
    auto p = components(path);
    auto r = components(root);
    if (p.size() < r.size()) return false;
    for (std::size_t i = 0; i < r.size(); ++i)
        if (p[i] != r[i]) return false;
    return true;
}

// The path without the root in front, lexically; nothing when it does not begin with the root.
std::optional<std::string> strip_root(std::string_view path, std::string_view root) {
    if (!lies_under(path, root)) return std::nullopt;
    auto p = components(path);
    std::string rest;
    for (std::size_t i = components(root).size(); i < p.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest.append(p[i]);
    }
    return rest;
}

bool is_folder(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<std::string> resolve_workspace_folder(const std::string& root, const std::string& folder) {
    std::string relative = folder;
    if (!relative.empty() && relative.front() == '/') {
        auto rest = strip_root(relative, root);
        if (!rest) return fail(kInside);
        relative = *rest;
    }
    std::string canonical_root = TRY(canonical(root));
    if (!is_folder(canonical_root) || relative.empty()) return fail(kInside);

    // Components are walked as written: "." and ".." are refused, not resolved.
    std::string built = canonical_root;
    std::size_t i = 0;
    bool any = false;
    while (i <= relative.size()) {
        std::size_t next = relative.find('/', i);
        if (next == std::string::npos) next = relative.size();
        std::string_view name(relative.data() + i, next - i);
        i = next + 1;
        if (name.empty()) {
            if (next == relative.size()) break;
            continue;  // repeated or trailing separators carry no component
        }
        if (name == "." || name == "..") return fail(kInside);
        std::string text = utf8_lossy(name);
        if (is_git_name(name) || text.find('\n') != std::string::npos || text.find('\r') != std::string::npos)
            return fail(kInside);
        if (built.back() != '/') built += '/';
        built.append(name);
        any = true;
        struct stat st{};
        if (::lstat(built.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fail(kNoLink);
    }
    if (!any || built == canonical_root) return fail(kInside);

    std::string resolved = TRY(canonical(built));
    if (!is_folder(resolved) || !lies_under(resolved, canonical_root) || resolved == canonical_root)
        return fail(kInside);
    // The folder's description needs its relative path as text.
    auto rest = strip_root(resolved, canonical_root);
    if (!rest || !is_valid_utf8(*rest)) return fail(kInside);
    return resolved;
}

}  // namespace brindlex
