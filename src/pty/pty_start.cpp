// The fork and exec of a terminal's program. Everything the child needs is prepared before the
// fork; between fork and exec the child makes only async-signal-safe calls.
#include "pty/pty_start.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/os_error.h"

namespace brindlex {
namespace {

// Opens a pseudo-terminal and starts one program on it as the leader of a new session.
// start_on_terminal prepares the arguments, environment and size, blocks signals and forks;
// run_child then arranges descriptors, signals and folder and calls exec. A failure in the child
// comes back as an errno value through a close-on-exec pipe, while end of file there means that
// exec succeeded. terminal_environment is called beforehand to build the environment that the
// launch carries.
constexpr int kStatusFd = 3;  // the exec-status pipe, in the child, until exec closes it

// Uses _exit so that exit handlers and buffered output copied from the parent do not run or get
// written a second time.
[[noreturn]] void child_failed(int status_fd, int error) {
    (void)!::write(status_fd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void run_child(int slave, int status_fd, const char* cwd, const char* program, char* const* argv,
                            char* const* envp) {
    // Must come first: only a session leader can take a controlling terminal. It also makes the
    // child's process id the session id that the later sweep relies on.
    if (::setsid() < 0) child_failed(status_fd, errno);
    if (::ioctl(slave, TIOCSCTTY, 0) < 0) child_failed(status_fd, errno);
    // Keep the status pipe and the terminal clear of 0, 1 and 2 before those are replaced.
    if (status_fd <= 2) status_fd = ::fcntl(status_fd, F_DUPFD_CLOEXEC, kStatusFd);
    // F_DUPFD_CLOEXEC picks the lowest free number from 3 up, so the dup2 loop cannot overwrite
    // the descriptor it copies from.
    if (slave <= 2) slave = ::fcntl(slave, F_DUPFD_CLOEXEC, kStatusFd);
    if (status_fd < 0 || slave < 0) ::_exit(127);
    for (int fd = 0; fd <= 2; ++fd)
        if (::dup2(slave, fd) < 0) child_failed(status_fd, errno);
    // dup3 fails when both numbers are equal, hence the test. If the slave sits at 3 it may be
    // replaced, as 0, 1 and 2 already hold it.
    if (status_fd != kStatusFd) {
        if (::dup3(status_fd, kStatusFd, O_CLOEXEC) < 0) child_failed(status_fd, errno);
        status_fd = kStatusFd;
    }
    // Nothing of the application reaches the shell but the status pipe, closed by the exec.
    ::close_range(kStatusFd + 1, ~0U, 0);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    // Ignored signals stay ignored across exec, so they are reset here. The calls for SIGKILL and
    // SIGSTOP fail, which is harmless.
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &plain, nullptr);
    // The signal mask also survives exec. The parent blocked everything before the fork, so
    // without this the shell would start with its signals blocked.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(cwd) < 0) child_failed(status_fd, errno);
    ::execve(program, argv, envp);
    child_failed(status_fd, errno);
}

// The result only borrows the strings' storage, so the texts must outlive it unchanged. The
// closing null is the end mark that execve needs.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (const auto& text : texts) list.push_back(const_cast<char*>(text.c_str()));
    list.push_back(nullptr);
    return list;
}

}  // namespace

Result<StartedTerminal> start_on_terminal(const TerminalLaunch& launch) {
    // O_NOCTTY keeps this terminal from becoming the application's own controlling terminal.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) return fail(os_error_text(errno));
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return fail(os_error_text(errno));
    char name[128];
    if (int error = ::ptsname_r(master.get(), name, sizeof name); error != 0) return fail(os_error_text(error));
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) return fail(os_error_text(errno));
    struct winsize size {};
    // Set before the fork, so the program sees its real size from the start; a request for 5 by 1
    // becomes 10 columns by 2 rows.
    size.ws_row = terminal_rows(launch.rows);
    size.ws_col = terminal_cols(launch.cols);
    if (::ioctl(master.get(), TIOCSWINSZ, &size) != 0) return fail(os_error_text(errno));

    int status_pipe[2];
    if (::pipe2(status_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    UniqueFd status_read(status_pipe[0]), status_write(status_pipe[1]);

    std::vector<std::string> argv_text;
    argv_text.push_back(launch.program);
    argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
    auto argv = pointers(argv_text);
    auto envp = pointers(launch.env);

    // No handler of ours may run in the child before it restores the defaults.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = ::fork();
    if (pid == 0)
        run_child(slave.get(), status_write.get(), launch.cwd.c_str(), launch.program.c_str(), argv.data(),
                  envp.data());
    // Saved at once, before the next call can change errno.
    int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) return fail(os_error_text(fork_error));
    // The parent's copies have to go: an open write end would keep the read below from ever seeing
    // end of file, and an open slave would hide that the terminal was closed.
    slave.reset();
    status_write.reset();

    int child_error = 0;
    ssize_t got;
    do got = ::read(status_read.get(), &child_error, sizeof child_error);
    while (got < 0 && errno == EINTR);
    if (got > 0) {
        int raw;
        // Reaps the child that never became the program, so a failed start leaves no zombie.
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {}
        return fail(os_error_text(child_error));
    }

    // The child has not been reaped yet, so the id still names it even if it has already ended.
    StartedTerminal started{std::move(master), PtyChild(pid),
                            UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))};
    if (!started.exit_watch) return fail(os_error_text(errno));
    int flags = ::fcntl(started.master.get(), F_GETFL);
    // The flag belongs to the open file, not the descriptor, so the duplicates spawn_terminal
    // makes for reader and writer are non-blocking too.
    if (flags < 0 || ::fcntl(started.master.get(), F_SETFL, flags | O_NONBLOCK) != 0) return fail(os_error_text(errno));
    return started;
}

std::vector<std::string> terminal_environment(char** inherited, const std::string& login_shell) {
    // The equals sign is part of each prefix, so TERM= does not also drop TERMINFO=.
    static const char* const replaced[] = {"TERM=", "COLORTERM=", "TERM_PROGRAM=", "NO_COLOR="};
    std::vector<std::string> env;
    bool has_shell = false;
    for (char** entry = inherited; entry && *entry; ++entry) {
        std::string_view text(*entry);
        bool drop = false;
        for (const char* prefix : replaced)
            if (text.starts_with(prefix)) drop = true;
        if (drop) continue;
        if (text.starts_with("SHELL=")) has_shell = true;
        env.emplace_back(text);
    }
    if (!has_shell) env.push_back("SHELL=" + login_shell);
    // Appended after the inherited entries were dropped, so each of these names occurs once.
    env.push_back("TERM=xterm-256color");
    env.push_back("COLORTERM=truecolor");
    env.push_back("TERM_PROGRAM=Brindlex");
    return env;
}

}  // namespace brindlex
