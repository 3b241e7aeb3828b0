// Building the search path. The inherited PATH is never read: an application started from the
// desktop gets a bare one, and the login shell is what knows the user's real one.
#include "util/process/search_path.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "util/process/runner.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Must stay the same text that kPathProbeCommand prints on both sides of PATH, or no base is
// found.
constexpr std::string_view kMarker = "__P__";

// Whether the home folder is to be prefixed, and the entry.
struct FixedFolder {
    bool under_home;
    std::string_view path;
};

// Table order is search order among the folders that get appended: the earlier one wins when two
// hold the same program name.
constexpr FixedFolder kFixedFolders[] = {
    {true, ".local/bin"},
    {true, ".claude/local"},
    {true, ".cargo/bin"},
    {false, "/opt/homebrew/bin"},
    {false, "/usr/local/bin"},
    {false, "/Applications/KiCad/KiCad.app/Contents/MacOS"},
    {false, "/Applications/KiCad.app/Contents/MacOS"},
    {true, "Applications/KiCad/KiCad.app/Contents/MacOS"},
    {false, "/Applications/ChatGPT.app/Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS"},
    {false, "/Applications/Codex.app/Contents/Resources"},
    {false, "/usr/bin"},
    {false, "/bin"},
    {false, "/usr/sbin"},
    {false, "/sbin"},
};

// With "hi __P__/a:/b__P__" the first marker is at 3, the text starts at 8 and the second marker
// is at 13, giving "/a:/b". A missing marker gives an empty base.
std::string base_from_shell_output(std::string_view output) {
    auto first = output.find(kMarker);
    if (first == std::string_view::npos) return {};
    auto start = first + kMarker.size();
    auto second = output.find(kMarker, start);
    if (second == std::string_view::npos) return {};
    std::string_view base = output.substr(start, second - start);
    // PATH cannot hold a NUL byte; cutting there would drop every folder appended after it.
    if (base.find('\0') != std::string_view::npos) return {};
    return std::string(base);
}

std::string home_entry(const std::string& home, std::string_view relative) {
    if (home.empty()) return std::string(relative);
    std::string joined = home;
    if (joined.back() != '/') joined += '/';
    joined += relative;
    return utf8_lossy(joined);
}

// Compares whole entries, so "/bin" is not found in "/usr/bin:/sbin".
bool has_entry(std::string_view path, std::string_view entry) {
    for (;;) {
        auto colon = path.find(':');
        if (path.substr(0, colon) == entry) return true;
        if (colon == std::string_view::npos) return false;
        path.remove_prefix(colon + 1);
    }
}

}  // namespace

// Shell entries come first and so win over the appended folders. A failed probe or a missing
// marker leaves just the fixed folders.
std::string build_search_path(const std::optional<std::string>& shell_stdout, const std::string& home) {
    std::string path = shell_stdout ? base_from_shell_output(*shell_stdout) : std::string();
    for (const auto& folder : kFixedFolders) {
        std::string entry = folder.under_home ? home_entry(home, folder.path) : std::string(folder.path);
        if (has_entry(path, entry)) continue;
        // A leading colon would add an empty entry, which a usual PATH search takes as the working
        // folder.
        if (!path.empty()) path += ':';
        path += entry;
    }
    return path;
}

std::string login_shell_program() {
    const char* shell = std::getenv("SHELL");
    if (!shell || !is_valid_utf8(shell)) return kDefaultLoginShell;
    return shell;
}

// Without a cancel flag run_command keeps the output from its start rather than a tail, so noise
// printed after PATH does not push the markers out.
std::optional<std::string> probe_login_shell_path() {
    TimedRun run;
    run.program = login_shell_program();
    run.args = {"-ilc", kPathProbeCommand};
    run.timeout_seconds = kPathProbeSeconds;
    auto output = run_command(run);
    if (!output) return std::nullopt;
    return std::move(output->stdout_text);
}

std::string compute_search_path() { return build_search_path(probe_login_shell_path(), home_folder()); }

// The last argument makes setenv replace the inherited PATH; find_on_path reads the variable on
// each call, so later lookups see the new one.
void set_search_path(const std::string& text) { ::setenv("PATH", text.c_str(), 1); }

// Names must match exactly. A command not listed makes PendingSearchPath::before wait for the
// probe.
bool starts_no_program(std::string_view command) {
    static constexpr std::string_view kStorageOnly[] = {"home_dir", "store_read", "store_read_latest", "store_write"};
    for (auto name : kStorageOnly)
        if (name == command) return true;
    return false;
}

}  // namespace brindlex
