// Benchmark: git_status through the git module against a raw `git status --porcelain=v2 -z`,
// side by side in one loop (medians of 7), on a generated repository of 100,000 files in 1,000
// folders (20 lines each): first clean, then with 5,000 files modified and 200 untracked.
// Goals: at most 1.3x raw on the clean tree, 1.5x on the modified one.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "git/status.h"
#include "util/process/runner.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Sorts its own copy and needs at least one value; the 7 rounds of `measure` give index 3, the 4th
// smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ends the whole process on a failure, so a failed command can't slip into a median or leave a
// half-built repository to be measured.
void must(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "git_status bench: %s failed\n", what);
        std::exit(1);
    }
}

// For the setup steps, which are not compared with anything. A failure is reported under the
// subcommand, for example "commit failed".
void git(const std::string& dir, std::vector<std::string> args) {
    auto out = brindlex::run_cli_no_timeout("git", args, dir);
    must(out.ok() && out->status == 0, args[0].c_str());
}

// The file number makes each file's text its own, and the version changes all 20 lines. Versions 0
// and 1 of the same file have the same length, so a rewritten file can't be told from the
// committed one by its size.
std::string lines(int file, int version) {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text +=
            "line " + std::to_string(i) + " of file " + std::to_string(file) + " v" + std::to_string(version) + "\n";
    return text;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs both sides in the same round, so slow drift of the machine reaches both. The goal is a
// ratio of medians: raw 200 ms and module 250 ms give 1.25x, within a goal of 1.3. A missed goal
// is only printed and does not change the exit status.
void measure(const std::string& dir, const char* label, double goal) {
    std::vector<double> raw, module;
    std::size_t entries = 0;
    for (int round = 0; round < 7; ++round) {
        auto start = Clock::now();
        auto out = brindlex::run_cli_no_timeout("git", {"status", "--porcelain=v2", "-z"}, dir);
        // Read before `must`, so checking the output is not part of the sample.
        raw.push_back(ms_since(start));
        must(out.ok() && out->status == 0, "raw status");
        start = Clock::now();
        auto status = brindlex::git::read_git_status(dir);
        module.push_back(ms_since(start));
        must(status.ok() && status->is_repo, "git_status");
        entries = status->files.size();
    }
    double r = median(raw), m = median(module);
    std::printf("git_status %-9s %6zu entries: raw %7.1f ms, git_status %7.1f ms, %.2fx (goal <= %.1fx)%s\n", label,
                entries, r, m, m / r, goal, m / r <= goal ? "" : "  OVER GOAL");
}

}  // namespace

int main() {
    std::string base = (fs::current_path() / "git-status-bench").string();
    // Selects the overloads of `remove_all` that don't throw. The first call clears what an
    // interrupted run left behind, and finding nothing there is fine.
    std::error_code ignored;
    fs::remove_all(base, ignored);
    // Line buffering shows each result as soon as it is ready, even when the output goes to a pipe
    // or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string dir = base + "/repo";
    fs::create_directories(dir);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("HOME", base.c_str(), 1);
    // Git finds this file through the `HOME` set above. It supplies the identity that `commit`
    // needs and turns off automatic maintenance, which could otherwise run during the timings. It
    // lies beside the repository, so it never shows up as untracked.
    write(base + "/.gitconfig",
          "[user]\n\tname = Bench\n\temail = bench@example.com\n"
          "[gc]\n\tauto = 0\n[maintenance]\n\tauto = false\n");

    auto start = Clock::now();
    for (int folder = 0; folder < 1000; ++folder) {
        std::string sub = dir + "/d" + std::to_string(folder);
        fs::create_directory(sub);
        // File numbers run on across folders: folder 7, file 42 is number 742.
        for (int file = 0; file < 100; ++file)
            write(sub + "/f" + std::to_string(file) + ".txt", lines(folder * 100 + file, 0));
    }
    git(dir, {"init", "-q", "-b", "main"});
    git(dir, {"add", "-A"});
    git(dir, {"commit", "-q", "-m", "tree"});
    std::printf("generated 100,000 files in 1,000 folders and committed them in %.1f s\n", ms_since(start) / 1000);
    git(dir, {"status", "-z"});  // a first status writes the index's stat cache

    measure(dir, "clean", 1.3);

    for (int i = 0; i < 5000; ++i) {
        // For example, i = 2345 gives folder 345 and file 40. The file numbers used are 0, 20, 40,
        // 60 and 80.
        int folder = i % 1000, file = i / 1000 * 20;  // 5,000 distinct files, 5 per folder
        write(dir + "/d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt",
              lines(folder * 100 + file, 1));
    }
    // Spreads the new files over d0, d5 and so on up to d995, one in each; i = 199 gives
    // d995/new199.txt. They are never added, so git sees them as untracked.
    for (int i = 0; i < 200; ++i)
        write(dir + "/d" + std::to_string(i * 5) + "/new" + std::to_string(i) + ".txt", lines(i, 2));
    measure(dir, "modified", 1.5);

    fs::remove_all(base, ignored);
    return 0;
}
