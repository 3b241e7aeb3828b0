// The TurnRequest checks, in the order whose first failure the user sees.
#include "agent/request/turn_checks.h"

#include <sys/stat.h>

#include <vector>

#include "fs/workspace_rule.h"
#include "util/path_status.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Validates a decoded turn request and stops at the first failure. The working folder is tested
// first; the workspace and target checks run only when their optional fields are set, because both
// dereference them without a test. The workspace check compares folders through same_path, which
// relies on the splitting done here: "/a//b/./" and "/a/b" both give a, b.
std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t next = path.find('/', i);
        if (next == std::string_view::npos) next = path.size();
        auto part = path.substr(i, next - i);
        if (!part.empty() && part != ".") out.push_back(part);
        i = next + 1;
    }
    return out;
}

std::string join(const std::string& root, const std::string& folder) {
    if (root.empty() || root.back() == '/') return root + folder;
    return root + "/" + folder;
}

Result<void> check_workspace(const TurnRequest& req) {
    const Focus& focus = *req.workspace;
    if (!focus.folder.empty() && focus.folder.front() == '/') return fail("Use a workspace-relative folder");
    auto resolved = resolve_workspace_folder(focus.root, focus.folder);
    if (!resolved.ok()) return fail("Cannot open " + focus.folder + ". " + resolved.message());
    // Plain runs work in the workspace folder itself; agents in the project and are told the focus.
    std::string expected = is_plain_run(req.provider) ? join(focus.root, focus.folder) : focus.root;
    // The comparison is textual: ".." counts as an ordinary component and links are not followed,
    // so the same folder spelled that way is refused.
    if (!same_path(expected, req.cwd)) return fail("The working folder has changed. Choose the project again.");
    return {};
}

Result<void> check_targets(const TurnRequest& req) {
    const auto& targets = *req.deployment_targets;
    // Exactly 128 targets pass and 129 fail; a provider other than superbuild is refused even with
    // an empty list.
    if (req.provider != "superbuild" || targets.size() > kMaxDeploymentTargets)
        return fail("Invalid Superbuild targets");
    for (const auto& target : targets) {
        if (!target.empty() && target.front() == '/') return fail("Invalid deployment folder");
        auto resolved = resolve_workspace_folder(req.cwd, target);
        if (!resolved.ok()) return fail("Cannot deploy " + target + ". " + resolved.message());
    }
    return {};
}

}  // namespace

bool same_path(std::string_view a, std::string_view b) {
    // Splitting drops the leading slash, so without this test "/a" and "a" would compare equal.
    bool a_absolute = !a.empty() && a.front() == '/';
    bool b_absolute = !b.empty() && b.front() == '/';
    return a_absolute == b_absolute && path_components(a) == path_components(b);
}

Result<void> check_turn_request(const TurnRequest& req) {
    if (!is_folder(req.cwd)) return fail(req.cwd + " is not a folder");
    if (req.workspace) TRY_VOID(check_workspace(req));
    if (req.deployment_targets) TRY_VOID(check_targets(req));
    // Plain runs may carry no image at all, other providers up to four; both failures give the
    // same text.
    if (req.screenshots.size() > kMaxScreenshots || (is_plain_run(req.provider) && !req.screenshots.empty()))
        return fail("Attach up to four images to an agent message.");
    if (trim_whitespace(req.prompt).empty()) return fail("Enter a prompt or command");
    return {};
}

}  // namespace brindlex
