// Benchmark: `brindlex --brindlex-pcb-build --beacon` on KiCad 10 against a shell script running
// the same steps: the version probe, the Beacon generator, the working copy (folders and copies),
// the fifteen steps of the build and the copy of the routed board. Both run in a mount namespace
// of their own with the tests' KiCad 10 wrapper over /usr/bin/kicad-cli and its libraries over
// /usr/share/kicad, and the managed router tree running the tests' fixed Beacon router on KiCad
// 10's Python. Alternated (which goes first alternates too), median of 7 after one warm run each.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ee/build/beacon_files.h"
#include "ee/job_files.h"
#include "ee/plan.h"
#include "util/process/runner.h"
#include "util/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace brindlex;

constexpr int kRuns = 7;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string shell_word(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_pcb_build: %s\n", what.c_str());
    std::exit(1);
}

void write(const std::string& path, const std::string& text,
           fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

struct Bench {
    std::string work, project, home, data, kicad10, python10, share, tree, router, python, binary;
    int scripts = 0;

    // The namespace both sides run in: the known places show KiCad 10.
    std::vector<std::string> inside(const std::vector<std::string>& command) const {
        std::vector<std::string> args = {
            "-m",
            "/bin/sh",
            "-c",
            "mount --bind \"$1\" /usr/bin/kicad-cli && mount --bind \"$2\" /usr/share/kicad "
            "&& cd \"$3\" && shift 3 && exec \"$@\"",
            "sh",
            kicad10,
            share,
            project};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }

    double timed(const std::vector<std::string>& command, const std::string& what) const {
        auto start = Clock::now();
        auto ran = run_command({"/usr/bin/unshare", inside(command), 600, std::nullopt, std::nullopt, nullptr});
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ran) die(what + ": " + ran.message());
        if (ran->status != 0) die(what + " failed (" + std::to_string(ran->status) + "):\n" + ran->stderr_text);
        return seconds;
    }

    double build() const { return timed({binary, "--brindlex-pcb-build", "--beacon"}, "the build"); }

    // What the build does, as a script a user would write with the same command lines.
    double script() {
        std::string folder = project + "/brindlex-exports/script-" + std::to_string(++scripts);
        ee::Paths tools{"/usr/bin/kicad-cli", router, ""};
        auto plan = ee::build_ee_plan(ee::Task::Beacon, tools, folder + "/Beacon.kicad_pcb", folder, true);
        if (!plan) die("no plan: " + plan.message());
        auto line = [](const ee::Step& step) {
            std::string text = shell_word(step.program);
            for (const auto& arg : step.args) text += " " + shell_word(arg);
            return text + " >>log 2>&1\n";
        };
        std::string text =
            "#!/bin/sh\nset -e\nmkdir -p brindlex-exports\nmkdir -m 700 " + shell_word(folder) + "\ncd " +
            shell_word(folder) + "\n/usr/bin/kicad-cli version >>log 2>&1\n" + shell_word(python) +
            " -I -S - input --libraries /usr/share/kicad < " + shell_word(work + "/design_beacon.py") +
            " >>log 2>&1\n"
            "mkdir -m 700 fabrication .routing .routing/source\n"
            "cp " +
            shell_word(work + "/design_beacon.py") + " " + shell_word(work + "/README.md") +
            " .\n"
            "cp input/Beacon.kicad_sch input/Beacon.kicad_pro input/sym-lib-table input/fp-lib-table "
            "input/pin-map.json .\n"
            "cp Beacon.kicad_pro .routing/\ncp input/Beacon.kicad_pcb input/Beacon.kicad_pro .routing/source/\n";
        for (const auto& step : *plan) {
            text += line(step);
            // The routed board comes back beside the outputs before the DRC that follows routing.
            if (step.output && ee::paths_equal(fs::path(*step.output).parent_path().string(), folder + "/.routing"))
                text += "cp .routing/Beacon.kicad_pcb .\n";
        }
        std::string path = work + "/script-" + std::to_string(scripts) + ".sh";
        write(path, text, fs::perms::owner_all);
        return timed({"/bin/sh", path}, "the script");
    }
};

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    Bench b;
    // Under the current folder (bench/run.sh runs from the build folder), not /tmp.
    b.work = fs::absolute("bench-pcb-build-" + std::to_string(::getpid())).string();
    b.binary = fs::absolute("brindlex").string();
    if (!fs::exists(b.binary)) die("run from the build folder (no ./brindlex)");
    b.project = b.work + "/proj";
    b.home = b.work + "/home";
    b.data = b.work + "/data";
    fs::create_directories(b.project);
    fs::create_directories(b.home);
    ::setenv("HOME", b.home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (b.home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", b.data.c_str(), 1);

    std::string support = std::string(BRINDLEX_SOURCE_DIR) + "/tests/support/kicad10.sh";
    b.kicad10 = b.work + "/kicad10-cli";
    b.python10 = b.work + "/kicad10-python";
    auto root = run_command({"/bin/sh", {support, "root"}, 10, std::nullopt, std::nullopt, nullptr});
    if (!root || root->status != 0) {
        std::printf("not measured: no KiCad 10 test root (scripts/install.sh makes it)\n");
        return 0;
    }
    b.share = std::string(trim_whitespace(root->stdout_text)) + "/usr/share/kicad";
    for (const auto& [kind, path] : {std::pair{"wrapper", b.kicad10}, std::pair{"python", b.python10}}) {
        auto made = run_command({"/bin/sh", {support, kind, path, b.work}, 10, std::nullopt, std::nullopt, nullptr});
        if (!made || made->status != 0) die("cannot make the KiCad 10 " + std::string(kind));
    }
    b.tree = b.data + "/dev.brindlex.app/electrical/KiCadRoutingTools-0.24.18";
    b.router = b.tree + "/plugins/py_router/autoroute.py";
    b.python = b.tree + "/env/bin/python3.15";
    std::ifstream stand_in(std::string(BRINDLEX_SOURCE_DIR) + "/tests/data/ee_build/route_beacon.py");
    write(b.router, std::string(std::istreambuf_iterator<char>(stand_in), {}));
    write(b.python, "#!/bin/sh\nexec " + shell_word(b.python10) + " \"$@\"\n", fs::perms::owner_all);
    write(b.work + "/design_beacon.py", std::string(ee::beacon_script()));
    for (const auto& file : ee::stored_beacon_files())
        if (file.name == "README.md") write(b.work + "/README.md", std::string(file.text));

    // Warm: kicad-cli's first run in a HOME writes its settings.
    b.build();
    b.script();
    std::vector<double> builds, scripts;
    for (int run = 1; run <= kRuns; ++run) {
        if (run % 2) {
            builds.push_back(b.build());
            scripts.push_back(b.script());
        } else {
            scripts.push_back(b.script());
            builds.push_back(b.build());
        }
    }
    double m = median(builds), s = median(scripts);
    std::printf("--brindlex-pcb-build --beacon on KiCad 10 (16 steps), median of %d alternated runs\n", kRuns);
    std::printf("build %7.3f s   script %7.3f s   ratio %.3f (goal <= 1.05)\n", m, s, m / s);
    fs::remove_all(b.work);
    return 0;
}
