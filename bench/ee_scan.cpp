// Benchmark: the design scan (ee_scan with its JSON answer) over a tree of 60,000 entries against
// find(1) -printf walking the same tree with the same rule as find expressions (hidden and heavy
// folders pruned, the project-file rule, tables by their words, no pictures, no job input copies).
// Warm cache, alternated, median of 7. The tree holds 2,970 design files among 57,029 others, so
// the scan neither stops at its listing limit nor at its examined limit; a node_modules folder
// of 5,000 more files is pruned by both.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ee/design_files.h"
#include "util/process/runner.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace brindlex;

constexpr int kRuns = 7;
constexpr int kFolders = 200;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_ee_scan: %s\n", what.c_str());
    std::exit(1);
}

void touch(const std::string& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) die("cannot create " + path);
    if (::write(fd, "x\n", 2) != 2) die("cannot write " + path);
    ::close(fd);
}

// 200 folders with src/ and hw/ inside (600 entries) and 59,399 files: with the project folder
// itself, 60,000 entries for the scan to examine.
void make_tree(const std::string& root) {
    const char* design[] = {".kicad_pcb", ".kicad_sch", ".gbr", ".step", ".drl", ".kicad_pro"};
    for (int d = 0; d < kFolders; ++d) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "/pkg%03d", d);
        fs::create_directories(root + folder + "/src");
        fs::create_directories(root + folder + "/hw");
    }
    for (int i = 0; i < 59399; ++i) {
        char name[96];
        const char* sub = (i / kFolders) % 2 ? "hw" : "src";
        int kind = i % 20;
        if (kind == 0)
            std::snprintf(name, sizeof name, "/pkg%03d/%s/board%05d%s", i % kFolders, sub, i, design[(i / 20) % 6]);
        else if (kind == 1)
            std::snprintf(name, sizeof name, "/pkg%03d/%s/photo%05d.png", i % kFolders, sub, i);
        else if (kind == 2)
            std::snprintf(name, sizeof name, "/pkg%03d/%s/notes%05d.csv", i % kFolders, sub, i);
        else
            std::snprintf(name, sizeof name, "/pkg%03d/%s/file%05d.c", i % kFolders, sub, i);
        touch(root + name);
    }
    fs::create_directories(root + "/node_modules/lib");
    for (int i = 0; i < 5000; ++i) touch(root + "/node_modules/lib/m" + std::to_string(i) + ".kicad_pcb");
}

// The same rule as find's expression language writes it.
std::vector<std::string> find_command(const std::string& root) {
    std::vector<std::string> args = {root,    "-mindepth", "1",  "-maxdepth", "16", "(",
                                     "-name", ".*",        "-o", "-type",     "d",  "("};
    for (const char* name :
         {"out", ".git", ".tox", "dist", "venv", "Pods", ".next", ".nuxt", ".venv", "build", ".turbo", ".cache",
          "target", "vendor", "coverage", "__pycache__", "DerivedData", "node_modules", ".pytest_cache"})
        args.insert(args.end(), {"-name", name, "-o"});
    args.insert(args.end(), {"-name",
                             "*-backups",
                             "-o",
                             "-name",
                             "*.kicad_pcb.autoroute",
                             ")",
                             ")",
                             "-prune",
                             "-o",
                             "-path",
                             root + "/brindlex-exports/router-*/input/*",
                             "-prune",
                             "-o",
                             "-path",
                             root + "/brindlex-exports/beacon-*/input/*",
                             "-prune",
                             "-o",
                             "-path",
                             root + "/brindlex-exports/build-*/input/*",
                             "-prune",
                             "-o",
                             "-type",
                             "f",
                             "!",
                             "-name",
                             "~*",
                             "!",
                             "-iname",
                             "*~lock*",
                             "("});
    // One regular expression per part of the rule (find compiles each once; a chain of -iname
    // tests would cost it a pattern match per extension and file).
    args.insert(args.end(),
                {"-iregex",
                 ".*\\.\\(kicad_pro\\|kicad_sch\\|kicad_pcb\\|kicad_mod\\|dsn\\|ses\\|net\\|wrl\\|vrml"
                 "\\|step\\|stp\\|iges\\|igs\\|glb\\|stl\\|obj\\|gbr\\|ger\\|gerber\\|pho\\|gtl\\|gbl"
                 "\\|gts\\|gbs\\|gto\\|gbo\\|gtp\\|gbp\\|gko\\|gm1\\|gm2\\|gml\\|drl\\|xln\\|exc\\|cnc\\)",
                 "-o",
                 "(",
                 "-iname",
                 "*.g[0-9+]*",
                 "-iregex",
                 ".*\\.g\\+?0*\\([0-9]\\|[1-9][0-9]\\|1[0-9][0-9]\\|2[0-4][0-9]\\|25[0-5]\\)",
                 ")",
                 "-o",
                 "-iregex",
                 ".*/\\(drc\\|erc\\|before-drc\\|pin-map\\)\\.json",
                 "-o",
                 "(",
                 "(",
                 "-iname",
                 "*.csv",
                 "-o",
                 "-iname",
                 "*.zip",
                 ")",
                 "-iregex",
                 root + "/.*\\(bom\\|gerber\\|fabrication\\|fab/\\|cam/\\|manufactur\\|parts\\|materials\\).*",
                 ")",
                 ")",
                 "-printf",
                 "%P\\t%s\\t%T@\\n"});
    return args;
}

}  // namespace

int main() {
    // Under the current folder (bench/run.sh runs from the build folder), not /tmp.
    std::string work = fs::absolute("bench-ee-scan-" + std::to_string(::getpid())).string();
    std::string root = work + "/tree";
    fs::create_directories(root);
    make_tree(root);
    std::vector<std::string> find = find_command(root);

    std::size_t listed = 0, found = 0;
    auto scan = [&] {
        auto start = Clock::now();
        auto result = ee::ee_scan(root);
        if (!result) die(result.message());
        std::string text = ee::scan_json(*result).dump();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (result->truncated) die("the scan was cut short");
        listed = result->files.size();
        return seconds;
    };
    // The walk alone, without any rule: what find costs to list the tree at all.
    std::vector<std::string> bare = {root, "-type", "f", "-printf", "%P\t%s\t%T@\n"};
    auto peer = [&](const std::vector<std::string>& args) {
        auto start = Clock::now();
        // The bare listing is longer than the runner keeps whole: it is read in tail mode.
        static const std::atomic<bool> never{false};
        auto ran =
            run_command({"/usr/bin/find", args, 60, std::nullopt, std::nullopt, &args == &bare ? &never : nullptr});
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ran || ran->status != 0) die("find failed: " + (ran ? ran->stderr_text : ran.message()));
        if (&args == &find)
            found = static_cast<std::size_t>(std::count(ran->stdout_text.begin(), ran->stdout_text.end(), '\n'));
        return seconds;
    };
    scan();
    peer(find);
    peer(bare);
    if (listed != found) die("the scan listed " + std::to_string(listed) + " files, find " + std::to_string(found));
    std::vector<double> scans, finds, bares;
    for (int run = 1; run <= kRuns; ++run) {
        if (run % 2) {
            scans.push_back(scan());
            finds.push_back(peer(find));
            bares.push_back(peer(bare));
        } else {
            bares.push_back(peer(bare));
            finds.push_back(peer(find));
            scans.push_back(scan());
        }
    }
    double s = median(scans), f = median(finds), b = median(bares);
    std::printf("design scan of 60,000 entries (%zu listed), median of %d alternated warm runs\n", listed, kRuns);
    std::printf("ee_scan %7.3f s   find -printf with the rule %7.3f s   ratio %.2f (goal <= 2)\n", s, f, s / f);
    std::printf("                  find -printf of every file %7.3f s   ratio %.2f\n", b, s / b);
    fs::remove_all(work);
    return 0;
}
