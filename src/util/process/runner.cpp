// What a finished run means for a command, and the blocking-pool wrappers around the runners.
#include "util/process/runner.h"

#include <exception>

#include "util/utf8.h"

namespace brindlex {
namespace {

constexpr unsigned kProbeDeadlineSeconds = 15;

std::string task_failure(const char* what) { return std::string("The background task failed: ") + what; }

// Runs the body as one task of its own thread; a task that cannot start or that throws still
// yields one failure text.
template <typename T, typename Body>
std::future<Result<T>> blocking_task(Body body) {
    auto guarded = [body = std::move(body)]() mutable -> Result<T> {
        try {
            return body();
        } catch (const std::exception& e) {
            return fail(task_failure(e.what()));
        } catch (...) {
            return fail(task_failure("unknown error"));
        }
    };
    try {
        return std::async(std::launch::async, std::move(guarded));
    } catch (const std::exception& e) {
        std::promise<Result<T>> failed;
        failed.set_value(fail(task_failure(e.what())));
        return failed.get_future();
    }
}

}  // namespace

Result<std::string> output_message(const CommandOutput& output, const std::string& program) {
    if (output.status == 0) return output.stdout_text;
    std::string_view text = trim_whitespace(output.stderr_text);
    if (text.empty()) text = trim_whitespace(output.stdout_text);
    if (!text.empty()) return fail(std::string(text));
    // A failure the user sees is never blank.
    if (output.status == -1) return fail(program + " was ended by a signal");
    return fail(program + " exited with status " + std::to_string(output.status));
}

std::future<Result<CommandOutput>> run_cli(std::string program, std::vector<std::string> args,
                                           std::optional<std::string> cwd, std::optional<std::string> stdin_bytes) {
    return blocking_task<CommandOutput>(
        [program = std::move(program), args = std::move(args), cwd = std::move(cwd),
         stdin_bytes = std::move(stdin_bytes)]() { return run_cli_no_timeout(program, args, cwd, stdin_bytes); });
}

std::future<Result<std::string>> probe_cli(std::string program, std::vector<std::string> args) {
    return blocking_task<std::string>([program = std::move(program), args = std::move(args)]() -> Result<std::string> {
        TimedRun run;
        run.program = program;
        run.args = args;
        run.timeout_seconds = kProbeDeadlineSeconds;
        CommandOutput output = TRY(run_command(run));
        return output_message(output, program);
    });
}

}  // namespace brindlex
