// Benchmark: ERC and fabrication jobs on a copy of KiCad's ecc83 demo through run_ee_job, against
// a shell script that runs the same kicad-cli lines (the version probe included, which the job
// needs to choose KiCad 9's or 10's command lines) into a new folder. Alternated, 7 runs each,
// medians; on Debian's kicad-cli 9.0.8 and on the KiCad 10 of the tests' root.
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

#include "ee/job_files.h"
#include "ee/plan.h"
#include "ee/runner.h"
#include "ee/tools.h"
#include "util/process/runner.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace brindlex;

constexpr int kRuns = 7;
int measured = 0;  // names the script folders apart across versions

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
    std::fprintf(stderr, "bench_ee_jobs: %s\n", what.c_str());
    std::exit(1);
}

double job_seconds(const ee::Job& job) {
    std::atomic<bool> cancel{false};
    auto start = Clock::now();
    auto report = ee::run_ee_job(job, cancel, nullptr);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!report) die("the job failed: " + report.message());
    if (!report->ok) die("the job was not ok:\n" + report->log);
    return seconds;
}

// A script doing what the job's steps do: a new folder, then each kicad-cli line run there.
std::string write_script(const std::string& path, const ee::Job& job, const std::string& design,
                         const std::string& name, bool probe = true) {
    std::string folder = job.root + "/brindlex-exports/script-" + name;
    bool kicad10 = ee::is_kicad10_version(ee::kicad_cli_version(job.config.kicad));
    auto plan = ee::build_ee_plan(job.task, job.config, design, folder, kicad10);
    if (!plan) die("no plan: " + plan.message());
    std::string text = "#!/bin/sh\nset -e\nmkdir -p " + shell_word(job.root + "/brindlex-exports") + "\nmkdir -m 700 " +
                       shell_word(folder) + "\ncd " + shell_word(folder) + "\n";
    if (probe && job.task == ee::Task::Fabrication) text += shell_word(job.config.kicad) + " version >>log 2>&1\n";
    for (const auto& step : *plan) {
        text += shell_word(step.program);
        for (const auto& arg : step.args) text += " " + shell_word(arg);
        text += " >>log 2>&1\n";
    }
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

double script_seconds(const std::string& script) {
    auto start = Clock::now();
    auto ran = run_command({"/bin/sh", {script}, 600, std::nullopt, std::nullopt, nullptr});
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ran || ran->status != 0) die("the script failed: " + (ran ? ran->stderr_text : ran.message()));
    return seconds;
}

void measure(const std::string& name, const std::string& kicad, const std::string& project) {
    struct Task {
        ee::Task task;
        std::string source;
    } tasks[] = {{ee::Task::Erc, "ecc83/ecc83-pp.kicad_sch"}, {ee::Task::Fabrication, "ecc83/ecc83-pp.kicad_pcb"}};
    std::string canonical = fs::canonical(project).string();
    for (const auto& t : tasks) {
        ee::Job job{"bench", project, t.source, t.task, ee::Paths{kicad, "", ""}};
        ee::Job script_job = job;
        script_job.root = canonical;
        std::string design = canonical + "/" + t.source;
        auto script = [&](int run, bool probe = true) {
            std::string id = std::to_string(&t - tasks) + "-" + std::to_string(measured++) + "-" + std::to_string(run);
            return script_seconds(write_script(project + "/../script-" + id + ".sh", script_job, design, id, probe));
        };
        // Warm: kicad-cli's first run in a HOME writes its settings.
        job_seconds(job);
        script(0);
        // Alternated, and which goes first alternates too, so that load and cache effects fall
        // on both alike.
        std::vector<double> jobs, scripts, unprobed;
        bool probes = t.task == ee::Task::Fabrication;
        for (int run = 1; run <= kRuns; ++run) {
            if (run % 2) {
                jobs.push_back(job_seconds(job));
                scripts.push_back(script(run));
            } else {
                scripts.push_back(script(run));
                jobs.push_back(job_seconds(job));
            }
            if (probes) unprobed.push_back(script(run, false));
        }
        double j = median(jobs), s = median(scripts);
        std::printf("%-10s %-12s job %7.3f s   script %7.3f s   ratio %.3f (goal <= 1.05)", name.c_str(),
                    std::string(ee::task_word(t.task)).c_str(), j, s, j / s);
        // What the version probe costs: the same script without its `version` line.
        if (probes) std::printf("   without the version line %.3f s (%.3f)", median(unprobed), j / median(unprobed));
        std::printf("\n");
    }
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    // Under the current folder (bench/run.sh runs from the build folder), not /tmp.
    std::string work = fs::absolute("bench-ee-jobs-" + std::to_string(::getpid())).string();
    std::string project = work + "/proj", home = work + "/home";
    fs::create_directories(project);
    fs::create_directories(home);
    fs::copy("/usr/share/kicad/demos/ecc83", project + "/ecc83", fs::copy_options::recursive);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);

    std::printf("ERC and fabrication on ecc83, median of %d alternated runs\n", kRuns);
    measure("kicad 9", "/usr/bin/kicad-cli", project);

    std::string wrapper = work + "/kicad10-cli";
    std::string make = "/bin/sh " + shell_word(std::string(BRINDLEX_SOURCE_DIR) + "/tests/support/kicad10.sh") +
                       " wrapper " + shell_word(wrapper) + " " + shell_word(work);
    if (std::system(make.c_str()) == 0)
        measure("kicad 10", wrapper, project);
    else
        std::printf("kicad 10   not measured: no KiCad 10 test root (scripts/install.sh makes it)\n");
    fs::remove_all(work);
    return 0;
}
