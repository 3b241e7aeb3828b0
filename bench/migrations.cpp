// Benchmark: `project_migrations` with a comparison against the real `supabase` of
// tests/agent-tools (the loopback management API and PostgreSQL 15 of tests/mock_supabase), side
// by side with the tool's own two runs started bare (`migration list --help`, then
// `migration list --remote --agent no`) in the same folder. 7 rounds, medians; goal: at most
// 1.1x the two bare runs. The program re-runs itself in network and mount namespaces of its own
// (tests/support/loopback_hosts.sh) where the database host is 127.0.0.1.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "migrations/migrations.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The label after `db.` is the same project reference that `run` writes to
// `supabase/.temp/project-ref`; change the two together.
constexpr const char* kDbHost = "db.abcdefghijklmnopqrst.mock.test";
constexpr int kRounds = 7;

// The repository root, two levels above this source file. It comes from the path the compiler was
// given, so the built program needs the source tree to stay in that place.
const std::string kSource = fs::path(__FILE__).parent_path().parent_path().string();

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The stand-in's process: it serves until its standard input closes, then stops its database.
struct StandIn {
    // Both start at -1 so that the destructor skips whatever the constructor did not get to open
    // or start.
    pid_t pid = -1;
    int input = -1;
    std::string dsn;  // the database's superuser connection
    // Starts the process on two pipes and blocks until it has written one line, a JSON object with
    // the `dsn`. No failure is thrown: a missing process, an early exit or an unreadable line
    // leaves `dsn` empty, and the caller has to test for that.
    explicit StandIn(const std::string& home) {
        std::string script = kSource + "/tests/mock_supabase/stand_in.py";
        std::vector<std::string> args{"/usr/bin/python3", "-B", script, "--home", home};
        std::vector<char*> argv;
        // These pointers refer to the strings in `args`, which must not change from here on. The
        // list is built before the fork, so the child has only descriptors to set up and a program
        // to start.
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        // `O_CLOEXEC` closes all four ends in the started program, while the copies made by `dup2`
        // stay open as 0 and 1. Without it the child would hold the write end of its own input and
        // never see that input close.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        // Reads byte by byte up to the newline. If the child exits first, the read returns 0 and
        // ends the loop, which works only because the parent has closed its own copy of the write
        // end.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(out[0]);
        // With exceptions turned off, bad input gives a discarded value, which is not an object,
        // so `dsn` stays empty.
        auto answer = nlohmann::json::parse(line, nullptr, false);
        if (answer.is_object()) dsn = answer.value("dsn", "");
    }
    // The order matters: closing the pipe is what tells the process to stop, so waiting first
    // would block forever.
    ~StandIn() {
        if (input >= 0) ::close(input);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
};

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The bare run: the program with its arguments in the folder, standard input from /dev/null and
// NO_COLOR=1, as a shell would start it; its wall time.
double bare_run(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
    // The program's own path goes first, as the `argv[0]` the child expects.
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Changes the folder in the child only; this process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Covers the time from the spawn to the collected exit. Preparing the file actions and
    // checking the status stay outside.
    double ms = ms_since(start);
    posix_spawn_file_actions_destroy(&actions);
    // A child killed by a signal counts as failed too, so only runs that exited with 0 return a
    // time.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed\n", program.c_str(), args.back().c_str());
        std::exit(1);
    }
    return ms;
}

int run() {
    std::string cli = kSource + "/tests/agent-tools/node_modules/.bin/supabase";
    if (::access(cli.c_str(), X_OK) != 0) {
        std::printf("migrations: skipped (%s is missing; scripts/install.sh installs it)\n", cli.c_str());
        return 0;
    }
    char pattern[] = "/tmp/brindlex-bench-migrations-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    fs::path home = pattern;
    fs::create_directories(home / "bin");
    // `PATH` below starts with this `bin` folder, so a search for `supabase` meets this link
    // before any installed copy.
    fs::create_symlink(cli, home / "bin/supabase");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("PATH", ((home / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("NO_COLOR", "1", 1);
    fs::path project = home / "project";
    write(project / "supabase/config.toml", "project_id = \"project\"\n");
    write(project / "supabase/.temp/project-ref", "abcdefghijklmnopqrst");
    std::string rows;
    for (int n = 0; n < 40; ++n) {
        // Builds a 14-digit version with n padded to two digits: n = 7 gives 20240107000000. The
        // padding keeps the order of the names the same as the order of n.
        std::string version = "202401" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "000000";
        write(project / "supabase/migrations" / (version + "_step.sql"), "select 1;\n");
        // Only n = 0 to 29 go into the insert, so the last 10 files exist locally alone. The comma
        // is placed before each row but the first.
        if (n < 30) rows += std::string(rows.empty() ? "" : ",") + "('" + version + "', '{}', 'step')";
    }
    {
        // Lives in a block of its own so that the process has stopped before `home`, the folder it
        // was given, is removed.
        StandIn stand_in(home.string());
        if (stand_in.dsn.empty()) {
            std::fprintf(stderr, "migrations: the stand-in did not start\n");
            fs::remove_all(home);
            return 1;
        }
        // 30 of the 40 versions applied remotely.
        bare_run("/usr/bin/psql",
                 {"-X", "-q", stand_in.dsn, "-c", "insert into supabase_migrations.schema_migrations values " + rows},
                 "/");
        std::vector<double> ours, theirs;
        std::string folder = project.string();
        // Insists on a report that holds a remote list. Without that test a run that never reached
        // the remote side would count as a very fast one.
        auto compare = [&] {
            auto start = Clock::now();
            auto report = brindlex::project_migrations(folder, std::nullopt, true);
            double ms = ms_since(start);
            if (!report.ok() || !*report || !(*report)->remote) {
                std::fprintf(stderr, "project_migrations failed: %s\n",
                             report.ok() ? "no remote list" : report.message().c_str());
                std::exit(1);
            }
            return ms;
        };
        // Adds the wall times of two runs made one after the other; the setup between them is not
        // counted.
        auto bare = [&] {
            return bare_run(cli, {"migration", "list", "--help"}, folder) +
                   bare_run(cli, {"migration", "list", "--remote", "--agent", "no"}, folder);
        };
        compare();  // warm: the tool's files are read once before either is timed
        bare();
        for (int round = 0; round < kRounds; ++round) {
            // Even rounds start with our side and odd rounds with the bare one, so neither gains
            // from always coming second. With 7 rounds our side goes first 4 times.
            if (round % 2 == 0) {
                ours.push_back(compare());
                theirs.push_back(bare());
            } else {
                theirs.push_back(bare());
                ours.push_back(compare());
            }
        }
        double a = median(ours), b = median(theirs);
        std::printf("project_migrations with compare (40 files): median %.0f ms\n", a);
        std::printf("supabase migration list --help, then --remote --agent no: median %.0f ms\n", b);
        std::printf("ratio %.2fx (goal at most 1.1x)\n", a / b);
    }
    fs::remove_all(home);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The variable marks the second pass. It is set before the program starts itself again, and
    // without it each copy would start another.
    if (!std::getenv("BRINDLEX_LOOPBACK_NAMESPACE")) {
        std::string helper = kSource + "/tests/support/loopback_hosts.sh";
        char self[4096];
        // `readlink` writes no terminating zero, so one byte is kept free for it.
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 1;
        self[n] = '\0';
        ::setenv("BRINDLEX_LOOPBACK_NAMESPACE", "1", 1);
        // Becomes `/bin/sh loopback_hosts.sh HOST -- SELF ARGS`, with the user's own arguments
        // passed on behind the program's path.
        std::vector<char*> args{const_cast<char*>("/bin/sh"), helper.data(), const_cast<char*>(kDbHost),
                                const_cast<char*>("--"), self};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, args.data(), environ) != 0) return 1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A helper ended by a signal has no exit code and is reported as 1. Code 125 is taken as
        // "no namespaces here" and counts as skipped, not failed.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        if (code == 125) {
            std::printf("migrations: skipped (network namespaces are not available here)\n");
            return 0;
        }
        return code;
    }
    return run();
}
