// The command-line job runner. The step plans and the job runner are not on this platform yet;
// the build mode only gets here once tools were located, and then says so instead of
// pretending to build.
#include "ee/build/pcb_build_job.h"

namespace brindlex::ee {

Result<JobReport> run_pcb_build_job(const Job&) {
    return fail("Building boards is not available on this system yet.");
}

}  // namespace brindlex::ee
