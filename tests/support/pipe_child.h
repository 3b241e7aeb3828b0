// A child process spoken to over pipes, line by line: standard input written by the test,
// standard output read with a time-out, standard error collected. It ends with the test
// process however that ends. Header-only so the benchmarks can use it too.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "child_ends.h"

namespace brindlex::test {

class PipeChild {
  public:
    // `env` replaces the whole environment ("NAME=value" entries).
    PipeChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            end_with_parent(parent);
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~PipeChild() {
        close_stdin();
        if (stdout_ >= 0) ::close(stdout_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PipeChild(const PipeChild&) = delete;
    PipeChild& operator=(const PipeChild&) = delete;

    pid_t pid() const { return pid_; }

    bool write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(stdin_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    void close_stdin() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }

    // The next line of standard output without its newline; nothing at the end of the output or
    // when none came in time.
    std::optional<std::string> read_line(std::chrono::milliseconds at_most = std::chrono::seconds(10)) {
        auto until = std::chrono::steady_clock::now() + at_most;
        for (;;) {
            if (auto newline = pending_.find('\n', scanned_); newline != std::string::npos) {
                std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                scanned_ = 0;
                return line;
            }
            scanned_ = pending_.size();
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd wait{stdout_, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[65536];
            ssize_t n = ::read(stdout_, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Whatever standard output still holds until it ends.
    std::string rest() {
        std::string all = pending_;
        pending_.clear();
        scanned_ = 0;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(stdout_, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }

    // The wait status once the child has ended within the time, else nothing.
    std::optional<int> wait(std::chrono::milliseconds at_most = std::chrono::seconds(10)) {
        auto until = std::chrono::steady_clock::now() + at_most;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return status;
            }
            ::usleep(5000);
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    bool reaped_ = false;
    std::string pending_;
    std::size_t scanned_ = 0;  // bytes of pending_ known to hold no newline
};

}  // namespace brindlex::test
