// The command-line job runner: the same runner as the window's jobs, on the calling thread,
// stopped by the command-line stop flag, with each step announced on standard error.
#include "ee/build/pcb_build_job.h"

#include <unistd.h>

#include "ee/cli/output.h"
#include "ee/cli/stop_flag.h"
#include "ee/runner.h"

namespace brindlex::ee {

Result<JobReport> run_pcb_build_job(const Job& job) {
    return run_ee_job(
        job, cli_stop_flag(), [](const std::string&, std::size_t index, std::size_t total, const std::string& label) {
            // Best effort: a closed standard error must not end the build.
            (void)write_line(STDERR_FILENO, "[" + std::to_string(index) + "/" + std::to_string(total) + "] " + label);
        });
}

}  // namespace brindlex::ee
