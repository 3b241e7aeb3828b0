// The command-line twin of the job runner: one job, synchronously, progress on standard error.
#pragma once

#include "ee/job.h"
#include "lib/result.h"

namespace brindlex::ee {

// Runs the job to its end on the calling thread, writing "[i/n] label" per step to standard
// error and stopping when the command-line stop flag is set. A failure text when the job could
// not be set up; otherwise the report, whose `ok` tells whether it succeeded.
Result<JobReport> run_pcb_build_job(const Job& job);

}  // namespace brindlex::ee
