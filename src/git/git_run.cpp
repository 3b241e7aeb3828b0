// The git module's runners: `git` and `gh` through the plain runner, and the two failure rules.
#include "git/git_run.h"

#include "util/utf8.h"

namespace brindlex::git {

std::vector<std::string> read_only(std::vector<std::string> args) {
    args.insert(args.begin(), kReadOnly.begin(), kReadOnly.end());
    return args;
}

Result<CommandOutput> git_output(const std::string& folder, const std::vector<std::string>& args,
                                 const std::optional<std::string>& stdin_bytes) {
    return run_cli_no_timeout("git", args, folder, stdin_bytes);
}

Result<CommandOutput> gh_output(const std::string& folder, const std::vector<std::string>& args) {
    return run_cli_no_timeout("gh", args, folder);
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
