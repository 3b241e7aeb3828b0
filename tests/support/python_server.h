// A Python test server in a child process that prints the port it listens on as its first line;
// stopped with SIGKILL when the owner goes, or when the test process ends without it (a time
// limit, a crash). Header-only so the benchmarks can use it too.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_ends.h"

namespace brindlex::test {

class PythonServer {
  public:
    // `args` follow `python3`: the script and its arguments. port() is 0 when it did not start.
    explicit PythonServer(const std::vector<std::string>& args) {
        // Everything the child needs is made before the fork: other threads may hold the allocator.
        std::vector<char*> argv{const_cast<char*>("python3")};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return;
        pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            end_with_parent(parent);
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execv("/usr/bin/python3", argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string port;
        char c;
        while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') port.push_back(c);
        ::close(out[0]);
        port_ = std::atoi(port.c_str());
    }
    ~PythonServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace brindlex::test
