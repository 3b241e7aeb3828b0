// Running a piece of a test in a forked child with a mount namespace of its own, so the test
// can lay fixtures over fixed system places (/usr/bin/kicad-cli, /usr/local/bin, /opt) without
// touching the machine. Needs root (CAP_SYS_ADMIN), as CI has.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_ends.h"

namespace brindlex::test {

// A folder or file of the system hidden behind a fixture: an empty tmpfs (no source) or a
// bind of the source over the target. With `layered`, the source is a scratch folder instead
// and the target keeps its contents under a writable overlay (files added in the body appear
// beside the system's, which stay untouched).
struct Overlay {
    std::string target;
    std::optional<std::string> source;
    bool layered = false;
};

struct PrivateRun {
    bool ran = false;     // the namespace was made and the body ran to its end
    std::string failure;  // why not
    std::string output;   // what the body answered
};

// The body runs in the child after the overlays are in place; its answer travels back through
// a pipe. Only async-signal-safe work is sure in a forked child of a threaded process, so
// bodies stay small: file checks, lookups, short child processes.
inline PrivateRun in_private_mounts(const std::vector<Overlay>& overlays, const std::function<std::string()>& body) {
    PrivateRun run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {false, std::strerror(errno), {}};
    pid_t test = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return {false, std::strerror(errno), {}};
    if (pid == 0) {
        end_with_parent(test);
        ::close(fds[0]);
        auto say = [&](char kind, const std::string& text) {
            std::string message = kind + text;
            (void)!::write(fds[1], message.data(), message.size());
            ::_exit(kind == 'O' ? 0 : 1);
        };
        if (::unshare(CLONE_NEWNS) != 0) say('F', std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno));
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            say('F', std::string("making / private: ") + std::strerror(errno));
        for (const auto& overlay : overlays) {
            int rc = 0;
            if (overlay.layered && overlay.source) {
                std::string upper = *overlay.source + "/upper", work = *overlay.source + "/work";
                ::mkdir(upper.c_str(), 0755);
                ::mkdir(work.c_str(), 0755);
                std::string options = "lowerdir=" + overlay.target + ",upperdir=" + upper + ",workdir=" + work;
                rc = ::mount("overlay", overlay.target.c_str(), "overlay", 0, options.c_str());
            } else if (overlay.source) {
                rc = ::mount(overlay.source->c_str(), overlay.target.c_str(), nullptr, MS_BIND, nullptr);
            } else {
                rc = ::mount("tmpfs", overlay.target.c_str(), "tmpfs", 0, "mode=0755");
            }
            if (rc != 0) say('F', "mounting over " + overlay.target + ": " + std::strerror(errno));
        }
        say('O', body());
    }
    ::close(fds[1]);
    std::string message;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        message.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (message.empty()) return {false, "the child ended without an answer", {}};
    if (message[0] != 'O') return {false, message.substr(1) + " (needs root: run the tests as root, as CI does)", {}};
    return {true, {}, message.substr(1)};
}

}  // namespace brindlex::test
