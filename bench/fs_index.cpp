// Benchmark: the project index against ripgrep on a generated tree of 100,000 files in about
// 16,000 folders with nested `.gitignore` and `.ignore` files, just under 25,000 of them
// visible, so the index walks it whole. Both walkers run alternately, 7 times each; medians.
// Also reported: `rg -j1`, and `git ls-files -co --exclude-standard` on a git copy of the tree
// (git reads no `.ignore` files, so its set is larger). Checks that both list the same files.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fs/project_files.h"

namespace {

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Creates one level only, so parents must be made before their children; kFolders therefore lists
// "src" ahead of "src/deep".
void make(const std::string& path) { ::mkdir(path.c_str(), 0755); }

// The tree: 25 packages of 20 modules, each module 31 folders below it.
std::size_t generate(const std::string& root) {
    static const char* kFolders[] = {
        "src",         "src/deep",  "src/a",    "src/a/x", "src/b",    "src/b/y",    "src/c",    "src/c/z",
        "src/d",       "gen",       "gen/more", "tmp",     "lib",      "lib/core",   "lib/util", "lib/io",
        "test",        "test/unit", "test/e2e", "docs",    "docs/api", "docs/guide", "assets",   "assets/img",
        "assets/font", "scripts",   "config",   "tools",   "tools/x",  "misc",       "misc/old"};
    static const char* kExtensions[] = {"ts", "txt", "py", "json", "c",    "log", "md", "o",
                                        "rs", "txt", "py", "c",    "json", "log", "h",  "o"};
    make(root);
    // The root rules hide whole kinds of files, and then `!keep.log` brings one name back. In the
    // C string, `\\#` writes a single backslash, which makes `#hash.txt` a pattern instead of a
    // comment line. `f0.*` hides the first file of each folder unless that file got one of the two
    // special names.
    write(root + "/.gitignore", "*.log\n!keep.log\n/cache-*/\ntmp/\n*.o\n# generated\n\\#hash.txt\nf0.*\n");
    // 1 + 25 + 500 ignore files and one file in cache-1: the rest of the 100,000 are data files.
    constexpr std::size_t kTotal = 100'000, kDataFiles = kTotal - 527;
    // Starts at 1 for the root `.gitignore` just written.
    std::size_t files = 1, data = 0;
    unsigned n = 0;
    for (int p = 0; p < 25; ++p) {
        std::string package = root + "/pkg" + std::to_string(p);
        make(package);
        // git does not read this file but the two walkers do, so the git listing keeps the .txt
        // and .py files that these patterns hide.
        write(package + "/.ignore", "*.txt\n*.py\n");
        ++files;
        for (int m = 0; m < 20; ++m) {
            std::string module = package + "/mod" + std::to_string(m);
            make(module);
            write(module + "/.gitignore", "gen/\n*.json\n!src/**/*.json\n*.c\n/src/deep/*.md\n");
            ++files;
            for (const char* folder : kFolders) {
                std::string dir = module + "/" + folder;
                make(dir);
                int count = 7;
                // The 15,500 folders have room for 108,500 files, so the cap of 99,473 is reached
                // before the end: 14,210 folders get 7 files, the next gets 3 and the rest stay
                // empty. n runs on across folders, so names and extensions vary from folder to
                // folder.
                for (int f = 0; f < count && data < kDataFiles; ++f, ++n, ++data) {
                    // The unsigned product wraps, which scatters the extensions yet repeats them
                    // exactly on each run. For n = 1, 2654435761 >> 7 is 20737779, and modulo 16
                    // that is 3, "json". Extensions listed twice in the table come up about twice
                    // as often.
                    const char* ext = kExtensions[(n * 2654435761u >> 7) % std::size(kExtensions)];
                    std::string name = (n % 97 == 0)   ? "keep.log"
                                       : (n % 89 == 0) ? "#hash.txt"
                                                       : "f" + std::to_string(f) + "." + ext;
                    write(dir + "/" + name, "x");
                    ++files;
                }
            }
        }
    }
    make(root + "/cache-1");
    write(root + "/cache-1/c.ts", "x");
    return files + 1;  // kTotal
}

struct Run {
    std::string out;
    double ms = 0;
};

// Runs argv[0], found through PATH, in cwd and collects its standard output; standard error goes
// to the caller's. A failed pipe gives an empty result with 0 ms.
Run run(const std::vector<std::string>& argv, const std::string& cwd) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        // `_exit` skips the exit handlers and stdio buffers the child inherited, which would
        // otherwise be flushed twice.
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    Run result;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    // Reaped only after the output is read to its end: a child blocked on a full pipe would never
    // exit.
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// Empty pieces are dropped and a last piece without a separator is kept: "a\n\nb" gives {a, b}. A
// set makes the comparison independent of the order in which rg's threads print.
std::set<std::string> lines(const std::string& text, char separator) {
    std::set<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(separator, i);
        if (end == std::string::npos) end = text.size();
        if (end > i) out.insert(text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

// Takes a copy, so the caller's order stays. The vector must not be empty; with 7 values this
// picks index 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = argc > 1 ? argv[1] : ".";
    // mkdtemp replaces the X's in place, so from then on this string holds the real folder name.
    std::string folder = base + "/bench-fs-index-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // No user configuration: neither walker may see the machine's global excludes.
    setenv("HOME", folder.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // With a null buffer realpath allocates the result, hence the free below.
    char* resolved = realpath(folder.c_str(), nullptr);
    std::string tree = std::string(resolved) + "/tree";
    free(resolved);
    std::size_t total = generate(tree);
    std::string copy = folder + "/git-copy";
    (void)run({"cp", "-a", tree, copy}, ".");
    (void)run({"git", "init", "-q", copy}, ".");

    std::vector<double> ours, rg, rg_one, git;
    std::set<std::string> our_set, rg_set;
    for (int i = 0; i < 7; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto index = brindlex::index_project_files(tree, std::nullopt);
        ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!index.ok()) {
            std::fprintf(stderr, "index failed: %s\n", index.message().c_str());
            return 1;
        }
        // The tree is no git repository, so without `--no-require-git` rg would ignore its
        // `.gitignore` files. `--hidden` lists the dot files too.
        Run r = run({"rg", "--files", "--hidden", "--no-require-git"}, tree);
        rg.push_back(r.ms);
        // The sets are built once, outside the timed spans.
        if (i == 0) {
            our_set = std::set<std::string>(index->begin(), index->end());
            rg_set = lines(r.out, '\n');
        }
        rg_one.push_back(run({"rg", "--files", "--hidden", "--no-require-git", "-j1"}, tree).ms);
        git.push_back(run({"git", "ls-files", "-co", "--exclude-standard", "-z"}, copy).ms);
    }
    std::printf("fs_index: %zu files generated, %zu visible (index budget %zu)\n", total, rg_set.size(),
                brindlex::kIndexBudget);
    std::printf("  index_project_files                median %7.1f ms\n", median(ours));
    std::printf("  rg --files --hidden --no-require-git median %7.1f ms   ratio %.2fx\n", median(rg),
                median(ours) / median(rg));
    std::printf("  rg ... -j1                          median %7.1f ms\n", median(rg_one));
    std::printf("  git ls-files -co --exclude-standard median %7.1f ms (git copy, no .ignore)\n", median(git));
    bool same = our_set == rg_set;
    std::printf("  same file set as rg: %s\n", same ? "yes" : "NO");
    if (!same) {
        int shown = 0;
        for (const auto& p : our_set)
            if (!rg_set.count(p) && shown++ < 5) std::printf("    only ours: %s\n", p.c_str());
        for (const auto& p : rg_set)
            if (!our_set.count(p) && shown++ < 10) std::printf("    only rg: %s\n", p.c_str());
    }
    (void)run({"rm", "-rf", folder}, ".");
    // A mismatch gives a failing exit status, so a calling script notices it.
    return same ? 0 : 1;
}
