// The two runners for external programs (timed and plain), the rule for finding programs and
// the child environment every runner child gets. Agent runs and terminals have their own
// transports; everything else the native side starts goes through here.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace brindlex {

struct CommandOutput {
    std::string stdout_text;  // decoded as UTF-8, invalid sequences replaced by U+FFFD
    std::string stderr_text;
    int status = 0;  // exit status; -1 when a signal ended the child
};

// "~/rest" → home + "/rest"; anything else unchanged.
std::string expand_home(const std::string& text);
// The home folder: HOME when set and not empty, else the account database's; "" when unknown.
std::string home_folder();

// A bare name searched in the absolute entries of PATH; a name with "/" only when absolute.
// The first regular file with an execute bit wins (links followed).
std::optional<std::string> find_on_path(const std::string& name);

struct TimedRun {
    std::string program;
    std::vector<std::string> args;
    unsigned timeout_seconds = 0;
    std::optional<std::string> stdin_bytes;
    std::optional<std::string> cwd;
    const std::atomic<bool>* cancel = nullptr;  // given: tail mode, "Stopped" when set
    // With a cancel flag, still keep the whole output (2 MiB cap) rather than its tail: for a
    // step whose caller reads all of what the program printed.
    bool whole_output = false;
};

// The timed runner: own process group, SIGKILL of the whole group at the deadline or on cancel
// (looked at every 15 ms; the child's exit is seen at once); output whole (2 MiB cap) or, with a
// cancel flag and without whole_output, the last 8 KiB of each stream. A bare program name is resolved with
// find_on_path (not found: the system's "No such file or directory" text); standard input is
// written within the same deadline and cancel flag.
Result<CommandOutput> run_command(const TimedRun& run);

// The plain runner: no limit, no cap, child stays in our process group. `environment` adds
// entries on top of the child environment below.
Result<CommandOutput> run_cli_no_timeout(const std::string& program, const std::vector<std::string>& args,
                                         const std::optional<std::string>& cwd = std::nullopt,
                                         const std::optional<std::string>& stdin_bytes = std::nullopt,
                                         const std::vector<std::pair<std::string, std::string>>& environment = {});

// status 0 → stdout unchanged; otherwise the trimmed stderr, else the trimmed stdout, else
// "PROGRAM exited with status N" or, for -1, "PROGRAM was ended by a signal" (a failure text
// is never empty).
Result<std::string> output_message(const CommandOutput& output, const std::string& program);

// Blocking-pool wrappers for command bodies.
std::future<Result<CommandOutput>> run_cli(std::string program, std::vector<std::string> args,
                                           std::optional<std::string> cwd = std::nullopt,
                                           std::optional<std::string> stdin_bytes = std::nullopt);
std::future<Result<std::string>> probe_cli(std::string program, std::vector<std::string> args);

// The environment entries every runner child gets on top of ours.
inline const std::vector<std::pair<std::string, std::string>> kChildEnvironment = {
    {"NO_COLOR", "1"}, {"GH_PROMPT_DISABLED", "1"}, {"GIT_TERMINAL_PROMPT", "0"}};

}  // namespace brindlex
