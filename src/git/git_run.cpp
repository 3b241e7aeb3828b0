// The git module's runners: `git` and `gh` through the plain runner, and the two failure rules.
#include "git/git_run.h"

#include <algorithm>
#include <cstdlib>

#include "util/utf8.h"

namespace brindlex::git {

// Prepares git and gh runs with fsmonitor switched off, starts them, and turns finished runs into
// text or an error. git gets the setting as leading arguments, gh through environment variables
// that its git children inherit. run_git and run_gh fail in two stages: first when the program
// cannot be run, then, through stdout_or_message, when it exits non-zero. Callers that must judge
// the exit status themselves use git_output or gh_output.
std::vector<std::string> read_only(std::vector<std::string> args) {
    args.insert(args.begin(), kReadOnly.begin(), kReadOnly.end());
    return args;
}

std::vector<std::string> without_fsmonitor(std::vector<std::string> args) {
    // The size test must come first, because std::equal reads as many elements of args as the
    // prefix has. {"push"} gains the prefix; a list that already begins with it is returned
    // unchanged.
    if (args.size() >= kReadOnly.size() && std::equal(kReadOnly.begin(), kReadOnly.end(), args.begin())) return args;
    return read_only(std::move(args));
}

std::vector<std::pair<std::string, std::string>> fsmonitor_off_environment() {
    // GIT_CONFIG_COUNT numbers the KEY_n/VALUE_n pairs; a count git cannot read is replaced.
    unsigned long count = 0;
    if (const char* given = std::getenv("GIT_CONFIG_COUNT"); given && *given) {
        char* end = nullptr;
        unsigned long parsed = std::strtoul(given, &end, 10);
        // Text after the digits, as in "2x", leaves the count at 0. The upper bound also drops the
        // maximum value strtoul returns on overflow, so count + 1 cannot wrap.
        if (*end == '\0' && parsed < 1000000) count = parsed;
    }
    // Pairs are numbered from 0, so the old count is the next free index: a count of 2 gives
    // KEY_2, VALUE_2 and a new count of 3.
    const std::string n = std::to_string(count);
    return {{"GIT_CONFIG_COUNT", std::to_string(count + 1)},
            {"GIT_CONFIG_KEY_" + n, "core.fsmonitor"},
            {"GIT_CONFIG_VALUE_" + n, "false"}};
}

Result<CommandOutput> git_output(const std::string& folder, const std::vector<std::string>& args,
                                 const std::optional<std::string>& stdin_bytes) {
    return run_cli_no_timeout("git", without_fsmonitor(args), folder, stdin_bytes);
}

std::future<Result<CommandOutput>> git_output_async(const std::string& folder, const std::vector<std::string>& args) {
    return run_cli("git", without_fsmonitor(args), folder);
}

Result<CommandOutput> gh_output(const std::string& folder, const std::vector<std::string>& args) {
    return run_cli_no_timeout("gh", args, folder, std::nullopt, fsmonitor_off_environment());
}

Result<std::string> stdout_or_message(const CommandOutput& output, const std::string& program) {
    return output_message(output, program);
}

Result<std::string> run_git(const std::string& folder, const std::vector<std::string>& args) {
    auto output = TRY(git_output(folder, args));
    return stdout_or_message(output, "git");
}

Result<std::string> run_gh(const std::string& folder, const std::vector<std::string>& args) {
    auto output = TRY(gh_output(folder, args));
    return stdout_or_message(output, "gh");
}

Result<std::string> stdout_or_raw_stderr(Result<CommandOutput> output) {
    if (!output.ok()) return std::move(output).error();
    if (output->status != 0) return fail(std::move(output->stderr_text));
    return std::move(output->stdout_text);
}

}  // namespace brindlex::git
