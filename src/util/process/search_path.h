// The process search path of the windowed application: the login shell's PATH plus the
// folders where agents, KiCad and the usual command-line tools live, so that every program the
// application starts is found the way a terminal would find it.
#pragma once

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brindlex {

inline constexpr const char* kDefaultLoginShell = "/bin/zsh";
// Prints PATH between two markers, so greetings and other noise of the shell's start-up files
// can be told apart from it.
inline constexpr const char* kPathProbeCommand = "printf '__P__%s__P__' \"$PATH\"";
inline constexpr unsigned kPathProbeSeconds = 3;

// The text between the first two "__P__" markers of the shell's output (nothing when the
// probe failed) followed by each of the fourteen fixed folders that is not already one of the
// colon-separated entries. `home` is the home folder ("" when unknown: the home entries then
// stay relative).
std::string build_search_path(const std::optional<std::string>& shell_stdout, const std::string& home);

// SHELL when it is set and valid UTF-8, else /bin/zsh.
std::string login_shell_program();

// The login shell's standard output for the probe command (run with -ilc, at most 3 seconds,
// exit status ignored), or nothing when it could not be run or took too long.
std::optional<std::string> probe_login_shell_path();

// Probe plus build, with the user's home folder.
std::string compute_search_path();

// PATH for the rest of the process; every child inherits it.
void set_search_path(const std::string& text);

// Commands that read or write the storage folder and start no program: the page's first calls,
// which need not wait for the login shell.
bool starts_no_program(std::string_view command);

// The search path while the login shell still works it out. It is set once, on the main thread:
// when the probe is done (settle), or sooner by the first command that may start a program,
// which waits for it; commands that start none go ahead.
class PendingSearchPath {
  public:
    explicit PendingSearchPath(std::future<std::string> path) : path_(std::move(path)) {}
    void settle() {
        std::call_once(set_, [this] { set_search_path(path_.get()); });
    }
    void before(std::string_view command) {
        if (!starts_no_program(command)) settle();
    }

  private:
    std::future<std::string> path_;
    std::once_flag set_;
};

}  // namespace brindlex
