// Shared helpers for native tests: temporary folders that clean up after themselves,
// environment overrides that restore on scope exit, and running the real executable.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brindlex::test {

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

struct ProcessResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 for a signal
};

// Runs a program with arguments (no shell), optional working folder and extra environment;
// returns its output and exit status.
ProcessResult run_process(const std::vector<std::string>& argv, const std::optional<std::string>& cwd = std::nullopt,
                          const std::map<std::string, std::string>& env = {});

}  // namespace brindlex::test
