// Benchmark: the timed runner's cost for a trivial child against a bare posix_spawn + waitpid
// of the same program, and what a plain sleep-15-ms poll loop would cost instead.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "util/process/runner.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

pid_t spawn_true() {
    char arg0[] = "/bin/true";
    char* argv[] = {arg0, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) std::abort();
    return pid;
}

double bare_spawn_us() {
    auto start = Clock::now();
    int status = 0;
    waitpid(spawn_true(), &status, 0);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The loop the poll interval alone would give: look, and sleep 15 ms while the child runs.
double naive_poll_us() {
    auto start = Clock::now();
    pid_t pid = spawn_true();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double runner_us() {
    brindlex::TimedRun run;
    run.program = "/bin/true";
    run.timeout_seconds = 10;
    auto start = Clock::now();
    auto out = brindlex::run_command(run);
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (!out.ok() || out->status != 0) {
        std::fprintf(stderr, "run_command failed: %s\n", out.ok() ? "status" : out.message().c_str());
        std::exit(1);
    }
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    int iterations = argc > 1 ? std::atoi(argv[1]) : 2000;
    for (int i = 0; i < 50; ++i) (void)bare_spawn_us(), (void)runner_us();  // warm up

    // Interleaved so that drift in machine load hits both sides alike.
    std::vector<double> bare, runner;
    for (int i = 0; i < iterations; ++i) {
        bare.push_back(bare_spawn_us());
        runner.push_back(runner_us());
    }
    std::vector<double> naive;
    for (int i = 0; i < 40; ++i) naive.push_back(naive_poll_us());

    double b = median(bare), r = median(runner), n = median(naive);
    std::printf("runner: /bin/true, %d iterations, medians\n", iterations);
    std::printf("  bare posix_spawn + waitpid   %9.1f us\n", b);
    std::printf("  run_command                  %9.1f us   ratio %.2fx (goal <= 1.30x)\n", r, r / b);
    std::printf("  plain 15 ms poll loop        %9.1f us   ratio %.2fx (what polling alone would cost)\n", n, n / b);
    return 0;
}
