// The shared steps of an installation run.
#include "ee/install/setup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "util/os_error.h"
#include "util/process/runner.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace brindlex::ee {

// Gives the frame and the recipes their common steps: progress, stopping, private folders,
// staging, the final rename and running programs. The steps share one SetupContext, whose cancel
// flag is checked between steps and also handed to each program run. Work happens in a StagingDir
// that deletes itself, and move_into_place takes the finished tree out of it before that happens.
void SetupContext::report(std::string stage) const {
    if (progress) progress(InstallProgress{std::move(stage), 0, 0, tool});
}

Result<void> check_setup_stopped(const SetupContext& context) {
    if (context.cancel.load(std::memory_order_acquire)) return fail(std::string(kSetupStopped));
    return {};
}

Result<void> ensure_private_dir(const std::string& folder) {
    struct stat info {};
    // stat follows links, so a link to a folder skips the creation and is then refused by lstat
    // below.
    if (::stat(folder.c_str(), &info) != 0) {
        // Every missing level is made 0700; a level made meanwhile by someone else is fine.
        std::string prefix;
        std::size_t at = 0;
        while (at != std::string::npos) {
            // For "/a/b" the prefixes are "/a" and then, once no slash is left, the whole "/a/b".
            at = folder.find('/', at + 1);
            prefix = folder.substr(0, at);
            if (prefix.empty() || prefix == "/") continue;
            if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
        }
    }
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return fail("Choose a regular directory at " + folder + ".");
    return {};
}

Result<StagingDir> StagingDir::make(const std::string& parent) {
    TRY_VOID(ensure_private_dir(parent));
    std::string path = parent + "/.brindlex-" + TRY(random_uuid(true));
    if (::mkdir(path.c_str(), 0700) != 0) return os_error(errno);
    return StagingDir(std::move(path));
}

// The moved-from object keeps an empty path, so its destructor does not delete the folder now
// owned by the new one.
StagingDir::StagingDir(StagingDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

StagingDir::~StagingDir() {
    if (path_.empty()) return;
    std::error_code ignored;  // links inside are removed, never followed
    std::filesystem::remove_all(path_, ignored);
}

Result<void> move_into_place(const std::string& from, const std::string& to) {
    for (const std::string* path : {&from, &to})
        if (auto nul = path->find('\0'); nul != std::string::npos)
            return fail("nul byte found in provided data at position: " + std::to_string(nul));
    // Check and rename are one step in the kernel, so a target that appeared after the frame's own
    // look still makes this fail.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return fail("Couldn\xE2\x80\x99t install at " + to + ". " + os_error_text(errno));
    return {};
}

Result<std::string> run_install_step(const SetupContext& context, const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     unsigned limit_seconds, bool whole_output) {
    TRY_VOID(check_setup_stopped(context));
    TimedRun run;
    run.program = program;
    run.args = args;
    run.timeout_seconds = limit_seconds;
    run.cwd = cwd;
    run.cancel = &context.cancel;
    run.whole_output = whole_output;
    CommandOutput output = TRY(run_command(run));
    if (output.status == 0) return std::move(output.stdout_text);
    std::string_view text = trim_whitespace(output.stderr_text);
    // The view points into output, so the text is copied into a string before returning.
    if (text.empty()) text = trim_whitespace(output.stdout_text);
    if (text.empty()) return fail(program + " failed.");
    return fail(std::string(text));
}

}  // namespace brindlex::ee
