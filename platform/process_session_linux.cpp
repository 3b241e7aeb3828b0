// Session members on Linux: /proc/PID/stat, whose fields after the command name in
// parentheses are the state letter (3), the process group (5) and the session (6).
#include "platform/process_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace brindlex::platform {
namespace {

struct Member {
    pid_t pid;
    pid_t group;
};

// The whole stat line; read with a close-on-exec descriptor like every descriptor of ours.
std::string read_stat(const char* pid) {
    std::string path = std::string("/proc/") + pid + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// The live members of the session; a process that ends while it is read is skipped.
std::vector<Member> members(pid_t session) {
    std::vector<Member> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::string text = read_stat(entry->d_name);
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 1));
        char state = 0;
        long parent = 0, group = 0, sid = 0;
        if (!(fields >> state >> parent >> group >> sid)) continue;
        if (sid != session || state == 'Z' || state == 'X') continue;
        found.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(group)});
    }
    ::closedir(proc);
    return found;
}

}  // namespace

std::vector<pid_t> session_processes(pid_t session) {
    std::vector<pid_t> pids;
    if (session < 2) return pids;
    for (const auto& member : members(session)) pids.push_back(member.pid);
    return pids;
}

void kill_session_processes(pid_t session) {
    if (session < 2 || session == ::getsid(0)) return;
    const pid_t own_group = ::getpgrp();
    for (int round = 0; round < 8; ++round) {
        auto found = members(session);
        if (found.empty()) return;
        for (const auto& member : found) {
            if (member.group > 1 && member.group != own_group) ::kill(-member.group, SIGKILL);
            if (member.pid > 1) ::kill(member.pid, SIGKILL);
        }
        // Give the kernel a moment to take them down before looking again.
        ::usleep(2000);
    }
}

}  // namespace brindlex::platform
