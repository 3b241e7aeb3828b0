// posix_spawn of runner and agent children: pipes, process group, working folder, environment,
// signals.
#include "util/process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "util/os_error.h"

// Starts children with redirected standard streams and owns them until they are reaped.
// spawn_child makes the pipes, prepares the file actions, signal settings, arguments and
// environment, and hands the new pid to a ChildProcess along with the parent's pipe ends. From
// then on reaped_ decides what may still be done with the pid: both waits set it, and signalling
// and the destructor check it first.
extern char** environ;

namespace brindlex {
namespace {

// An exit code of 3 gives 3; a child ended by SIGKILL gives -1, so the signal's number is lost.
int decode_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// O_CLOEXEC keeps these descriptors out of other children started meanwhile, which would otherwise
// hold a write end open and delay end of output.
Result<PipeEnds> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
    return PipeEnds{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The longer size makes the index valid, and the '=' check makes the whole name match: "PATH"
// matches "PATH=/bin" but not "PATHS=/bin".
bool names_entry(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=';
}

// The application's environment with the added entries replacing any of the same name.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const auto& [name, _] : added) replaced = replaced || names_entry(entry, name);
        if (!replaced) entries.emplace_back(entry);
    }
    for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
    return entries;
}

// The result points into the given strings, so they must outlive it and stay unchanged. The
// closing null ends the list, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// posix_spawn's two attribute objects, destroyed on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

ChildProcess::ChildProcess(pid_t pid, bool group_leader) : pid_(pid), group_leader_(group_leader) {
    // glibc 2.36's <sys/pidfd.h> lacks C linkage for C++; the system call is the same.
    pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// The source is left with pid -1 and marked reaped, so its destructor neither kills nor waits for
// the child that now belongs here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      group_leader_(other.group_leader_),
      reaped_(std::exchange(other.reaped_, true)),
      pidfd_(std::move(other.pidfd_)) {}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0 || reaped_) return;
    // Only an early return gets here; a zombie or an orphaned group helps nobody.
    kill_all();
    (void)wait();
}

Result<std::optional<int>> ChildProcess::try_wait() {
    // Once a child is reaped the system may give its pid to another process, so it must not be
    // used again.
    if (reaped_) return fail("the child has already been reaped");
    for (;;) {
        int raw = 0;
        pid_t r = ::waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            return std::optional<int>(decode_status(raw));
        }
        // With WNOHANG, 0 means the child is still running, reported as a success holding no
        // status.
        if (r == 0) return std::optional<int>();
        if (errno != EINTR) return os_error(errno);
    }
}

Result<int> ChildProcess::wait() {
    if (reaped_) return fail("the child has already been reaped");
    for (;;) {
        int raw = 0;
        if (::waitpid(pid_, &raw, 0) == pid_) {
            reaped_ = true;
            return decode_status(raw);
        }
        if (errno != EINTR) {
            // ECHILD: someone else reaped it; there is nothing left to wait for.
            if (errno == ECHILD) reaped_ = true;
            return os_error(errno);
        }
    }
}

void ChildProcess::kill_all() {
    // A reaped pid may already name a stranger, and a pid of -1 negated or passed to kill() would
    // reach the wrong processes.
    if (pid_ <= 0 || reaped_) return;
    ::kill(group_leader_ ? -pid_ : pid_, SIGKILL);
}

Result<SpawnedChild> spawn_child(const SpawnRequest& request) {
    // UniqueFd closes whatever has been opened when a later step returns early.
    PipeEnds in;
    PipeEnds out = TRY(make_pipe());
    PipeEnds err = TRY(make_pipe());
    if (request.pipe_stdin) {
        in = TRY(make_pipe());
        if (request.nonblocking_stdin) {
            int flags = ::fcntl(in.write.get(), F_GETFL);
            if (flags < 0 || ::fcntl(in.write.get(), F_SETFL, flags | O_NONBLOCK) < 0) return os_error(errno);
        }
    }

    SpawnSetup setup;
    // The actions run in the child in the order added and before the program starts, so a relative
    // request.path is resolved from the new working folder.
    if (request.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, request.cwd->c_str());
    if (request.pipe_stdin)
        posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate on the standard descriptor does not carry close-on-exec, so it survives into
    // the program while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);

    // The application ignores SIGPIPE; its children must not inherit that, nor a blocked mask.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (request.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child's own pid its group id, which is what lets kill_all signal the
        // group as -pid_.
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setflags(&setup.attributes, flags);

    std::vector<std::string> argv_texts;
    argv_texts.reserve(request.args.size() + 1);
    argv_texts.push_back(request.argv0);
    argv_texts.insert(argv_texts.end(), request.args.begin(), request.args.end());
    // Pointers are taken only after the last string is in place, since a growing vector would move
    // the strings and leave them dangling.
    auto argv = pointers(argv_texts);
    auto env_texts = child_environment(request.environment);
    auto envp = pointers(env_texts);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, request.path.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) return os_error(rc);

    // The parent keeps only its own ends, so end of output means every writer has gone.
    return SpawnedChild{ChildProcess(pid, request.own_process_group), std::move(in.write), std::move(out.read),
                        std::move(err.read)};
}

}  // namespace brindlex
