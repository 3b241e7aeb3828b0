// Shared helpers for native tests: temporary folders that clean up after themselves,
// environment overrides that restore on scope exit, fake tools (scripts) and PATH values,
// running the real executable, checks that started processes are gone, the registries, and how
// much longer the sanitizer builds take.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brindlex {
class CommandTable;
}

namespace brindlex::test {

// How many times longer the sanitizer builds take over work that touches much memory (every
// access is checked, and new memory gets its shadow): a bound that stands for "at once" is
// multiplied by it. Deadlines the code under test keeps itself are not.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 5;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerSlowdown = 3;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

class TempDir {
  public:
    // Under $HOME when on_home is set (trash and similar need HOME's filesystem), else TMPDIR.
    explicit TempDir(bool on_home = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

class ScopedEnv {
  public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

void write_file(const std::string& path, const std::string& content, int mode = 0644);
std::string read_file(const std::string& path);

// A /bin/sh script at the path (folders made as needed): "#!/bin/sh" then the body's lines.
void write_script(const std::string& path, const std::string& body, int mode = 0755);

// A PATH that looks in the folder first, then only in the system's own program folders.
std::string path_before_system(const std::string& folder);

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 for a signal
};

// Runs a program with arguments (no shell), optional working folder and extra environment;
// returns its output and exit status.
ProcessResult run_process(const std::vector<std::string>& argv, const std::optional<std::string>& cwd = std::nullopt,
                          const std::map<std::string, std::string>& env = {});

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool process_gone(pid_t pid);
// Waits up to two seconds for the process to be gone (a killed one may take a moment on a
// loaded machine); whether it is.
bool process_ends(pid_t pid);
// No live (non-zombie) process is left in the process group.
bool group_gone(pid_t group);
// A fake tool wrote "<its pid> <its background child's pid>" into the file `pids`: both must end
// within two seconds and leave no process of the group behind. `what` names the tool in failures.
void expect_tool_processes_gone(const std::string& pids, const std::string& what);

// The application's command table, built once per test process (nothing changes it after).
const CommandTable& all_commands();

// The registries the commands look up. Registering twice aborts the process, so every test that
// needs them calls this, which registers once per test process.
void use_registered_registries();

}  // namespace brindlex::test
