// What a test's helper child calls right after fork: it is killed when the test process ends,
// however that ends (a failed assertion, a crash, the time limit's SIGKILL), so no server or
// tool of a test outlives it. Header-only so the benchmarks can use it too.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace brindlex::test {

// `parent` is the test's pid, taken before the fork. The signal follows the thread that forked,
// so helpers are started from the thread that owns them for their whole life.
inline void end_with_parent(pid_t parent, int signal = SIGKILL) {
    ::prctl(PR_SET_PDEATHSIG, signal);
    if (::getppid() != parent) ::_exit(1);  // the test ended before the line above ran
}

// For a helper that leads a process group of its own (a shell and the servers it starts): the
// forked child becomes the group's keeper, which returns here only in a second child of the
// same group (the caller then execs the helper). The keeper passes the helper's exit status on
// as its own and kills the whole group when the test process ends first.
inline void lead_group_ending_with_parent(pid_t parent) {
    ::setpgid(0, 0);
    struct sigaction end_group {};
    end_group.sa_handler = [](int) { ::kill(0, SIGKILL); };
    sigemptyset(&end_group.sa_mask);
    ::sigaction(SIGTERM, &end_group, nullptr);
    end_with_parent(parent, SIGTERM);
    pid_t helper = ::fork();
    if (helper < 0) ::_exit(127);
    if (helper == 0) {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        ::sigaction(SIGTERM, &plain, nullptr);
        ::prctl(PR_SET_PDEATHSIG, 0);
        return;
    }
    int status = 0;
    while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {}
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace brindlex::test
