// The protocol drivers' own cost per forwarded line, and how long the real agent CLIs take to
// the first `agent://line` of a run.
//
// First (the goal: at most 5 µs per line): this program re-runs itself as a fake peer that
// answers the handshake, prints 100,000 synthetic stream lines and ends the turn. The driver's
// cost is its thread CPU time per line (classifying, re-serialising and emitting each line) with
// the peer's output already in the inbox. Beside it, the same in a live run, where the reader
// parses while the driver forwards: the driver thread's time then includes taking each line over
// from the other thread, and the wall time includes the peer, the pipe and the parsing.
//
// Second (reported, not a goal): with the real `claude` and `codex` of tests/agent-tools
// against the loopback mock model server, inside a network namespace with only loopback up,
// the time from start_agent_run to the first `agent://line`, median of five runs. Skipped with
// a note when namespaces, python3 or the CLIs are not there.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/run/agent_run.h"
#include "agent/run/agent_send.h"
#include "agent/run/run_context.h"
#include "app/modules.h"
#include "claude/claude_session.h"
#include "codex/codex_session.h"
#include "lib/events.h"
#include "tests/support/python_server.h"
#include "transport/stderr_tail.h"
#include "transport/stdout_reader.h"

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kLines = 100000;

std::string self_path() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = '\0';
    return buffer;
}

// --peer claude|codex: the fake peer. Reads the driver's handshake lines and answers them, then
// streams the lines and ends the turn.
int run_peer(const std::string& kind, bool prompted) {
    std::string line;
    auto read_line = [&] {
        line.clear();
        if (!prompted) return true;
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        return c != EOF || !line.empty();
    };
    std::string out;
    out.reserve(64 << 20);
    if (kind == "claude") {
        read_line();
        std::fputs(
            R"({"type":"control_response","response":{"subtype":"success","request_id":"brindlex-init","response":{"models":[],"commands":[]}}})"
            "\n",
            stdout);
        std::fflush(stdout);
        read_line();
        for (int i = 0; i < kLines; ++i) {
            out +=
                R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"word )";
            out += std::to_string(i);
            out +=
                R"( "}},"session_id":"4b9a027d-f2e3-4f8e-9a1b-2c3d4e5f6a7b","parent_tool_use_id":null,"uuid":"0bb6debd-7e47-46a7-ac24-ca3c5bf13f6e"})"
                "\n";
        }
        out += R"({"type":"result","subtype":"success","is_error":false})"
               "\n";
    } else {
        read_line();
        std::fputs(R"({"id":"init","result":{"userAgent":"bench"}})"
                   "\n",
                   stdout);
        std::fflush(stdout);
        read_line();
        read_line();
        std::fputs(R"({"id":"thread","result":{"thread":{"id":"T"},"model":"m","reasoningEffort":"low"}})"
                   "\n",
                   stdout);
        std::fflush(stdout);
        read_line();
        out += R"({"id":"turn","result":{"turn":{"id":"U"}}})"
               "\n";
        for (int i = 0; i < kLines; ++i) {
            out +=
                R"({"method":"item/agentMessage/delta","params":{"threadId":"T","turnId":"U","itemId":"msg_1","delta":"word )";
            out += std::to_string(i);
            out += R"( "},"emittedAtMs":1797585856374})"
                   "\n";
        }
        out += R"({"method":"turn/completed","params":{"threadId":"T","turn":{"id":"U","status":"completed"}}})"
               "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fclose(stdout);
    prompted = true;
    while (read_line()) {}
    return 0;
}

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

brindlex::TurnRequest bench_request(const std::string& kind) {
    brindlex::TurnRequest req;
    req.thread_id = "bench";
    req.run_id = "bench-" + kind;
    req.provider = kind;
    req.cwd = fs::current_path().string();
    req.prompt = "go";
    req.access = "full";
    return req;
}

struct Figures {
    double driver_us = 0;  // the driver thread's CPU time per line
    double wall_us = 0;
    long emitted = 0;
    bool ok = false;
};

// The driver's own cost: the peer's whole output is first read into the inbox by the stdout
// reader, then the driver (with the same ports as in a run) works through it.
// Live: the reader and the driver run side by side as in a real run, so the driver's figure
// also carries the cost of taking each line over from the reader's thread.
Figures measure(const std::string& kind, bool live) {
    Figures figures;
    std::atomic<long> emitted{0};
    brindlex::set_event_sink([&](std::string_view name, std::string) {
        if (name == "agent://line") emitted.fetch_add(1, std::memory_order_relaxed);
    });
    auto req = bench_request(kind);
    auto child =
        brindlex::spawn_agent_process({self_path(), {live ? "--peer" : "--peer-unprompted", kind}, req.cwd, {}});
    if (!child.ok()) {
        std::printf("%s: cannot start the fake peer: %s\n", kind.c_str(), child.message().c_str());
        return figures;
    }
    auto tail = brindlex::spawn_stderr_tail(std::move(child->stderr_pipe));
    auto [sender, inbox] = brindlex::make_inbox();
    if (!live) brindlex::read_json_lines(std::move(child->stdout_pipe), sender);
    brindlex::RunEvents events{req.thread_id, req.run_id};
    brindlex::Result<void> outcome;
    double cpu = 0;
    auto began = Clock::now();
    std::thread driver([&] {
        brindlex::DriverSession session{req, *child, sender, inbox, events};
        double start = thread_cpu_seconds();
        if (live) {
            outcome =
                kind == "claude" ? brindlex::drive_claude_session(session) : brindlex::drive_codex_session(session);
        } else if (kind == "claude") {
            auto ports = brindlex::claude_ports(session);
            outcome = brindlex::claude::run_claude_session({req.access, false, {}}, ports, inbox);
        } else {
            auto ports = brindlex::codex_ports(session);
            outcome = brindlex::codex::run_codex_session(brindlex::codex_options(req), ports, inbox);
        }
        cpu = thread_cpu_seconds() - start;
    });
    driver.join();
    double wall = std::chrono::duration<double>(Clock::now() - began).count();
    brindlex::stop_agent_process(*child);
    brindlex::set_event_sink(nullptr);
    if (!outcome.ok()) {
        std::printf("%s: the driver failed: %s\n", kind.c_str(), outcome.message().c_str());
        return figures;
    }
    figures = {cpu / kLines * 1e6, wall / kLines * 1e6, emitted.load(), true};
    return figures;
}

// Best of three: the figure of a quiet moment on a shared machine.
bool report_lines(const std::string& kind) {
    Figures own, live;
    for (int i = 0; i < 3; ++i) {
        auto a = measure(kind, false);
        auto b = measure(kind, true);
        if (!a.ok || !b.ok) return false;
        if (!own.ok || a.driver_us < own.driver_us) own = a;
        if (!live.ok || b.driver_us < live.driver_us) live = b;
    }
    std::printf(
        "%-6s %d lines, %ld events: driver %.2f us/line (goal <= 5); in a live run: driver thread %.2f us/line, "
        "wall %.2f us/line\n",
        kind.c_str(), kLines, own.emitted, own.driver_us, live.driver_us, live.wall_us);
    return own.driver_us <= 5.0;
}

// ---- The real CLIs ----

// The mock model server with this script, written into `folder`.
std::unique_ptr<brindlex::test::PythonServer> start_mock(const std::string& source, const fs::path& folder,
                                                         const std::string& script) {
    std::ofstream(folder / "script.json") << script;
    return std::make_unique<brindlex::test::PythonServer>(std::vector<std::string>{
        source + "/tests/mock_models/mock_models.py", "--script", (folder / "script.json").string()});
}

// Milliseconds from start_agent_run to the first agent://line, or -1.
double first_line_ms(const brindlex::TurnRequest& req) {
    std::mutex lock;
    std::condition_variable changed;
    Clock::time_point first{};
    bool exited = false;
    brindlex::set_event_sink([&](std::string_view name, std::string) {
        std::lock_guard guard(lock);
        if (name == "agent://line" && first == Clock::time_point{}) first = Clock::now();
        if (name == "agent://exit") exited = true;
        changed.notify_all();
    });
    auto agents = std::make_shared<brindlex::AgentsMap>();
    auto began = Clock::now();
    auto started = brindlex::start_agent_run(req, agents);
    double ms = -1;
    if (started.ok()) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, std::chrono::seconds(90), [&] { return exited; });
        if (first != Clock::time_point{}) ms = std::chrono::duration<double, std::milli>(first - began).count();
    } else {
        std::printf("  start failed: %s\n", started.message().c_str());
    }
    brindlex::set_event_sink(nullptr);
    return ms;
}

void report_real_clis() {
    // The source tree, from this file's own path (the build passes it absolute).
    std::string source = fs::path(__FILE__).parent_path().parent_path().string();
    std::string claude = source + "/tests/agent-tools/node_modules/.bin/claude";
    std::string codex = source + "/tests/agent-tools/node_modules/.bin/codex";
    if (!fs::exists(claude) || !fs::exists(codex) || !fs::exists("/usr/bin/python3")) {
        std::printf("real CLIs: skipped (tests/agent-tools not installed or no python3)\n");
        return;
    }
    fs::path root = fs::current_path() / ("driver-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "home");
    fs::create_directories(root / "codex-home");
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "project");
    std::string replies =
        R"({"text":"Hello."},{"text":"Hello."},{"text":"Hello."},{"text":"Hello."},{"text":"Hello."})";
    auto mock = start_mock(source, root, R"({"anthropic":[)" + replies + R"(],"openai":[)" + replies + "]}");
    if (mock->port() <= 0) {
        std::printf("real CLIs: skipped (the mock model server did not start)\n");
        return;
    }
    std::string base = "http://127.0.0.1:" + std::to_string(mock->port());
    std::ofstream(root / "codex-home/config.toml")
        << "model = \"gpt-5.1-codex\"\nmodel_provider = \"mock\"\n[features]\nplugins = false\n"
           "[model_providers.mock]\nname = \"Mock\"\nbase_url = \""
        << base << "/v1\"\nwire_api = \"responses\"\nenv_key = \"BRINDLEX_MOCK_KEY\"\n";
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("CODEX_HOME", (root / "codex-home").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::setenv("BRINDLEX_MOCK_KEY", "sk-bench", 1);
    ::setenv("ANTHROPIC_BASE_URL", base.c_str(), 1);
    ::setenv("ANTHROPIC_API_KEY", "sk-ant-bench", 1);
    ::setenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1", 1);

    for (const auto& [provider, binary] :
         {std::pair{std::string("claude"), claude}, std::pair{std::string("codex"), codex}}) {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            brindlex::TurnRequest req;
            req.thread_id = "bench-" + provider + std::to_string(i);
            req.run_id = req.thread_id + "-run";
            req.provider = provider;
            req.cwd = (root / "project").string();
            req.prompt = "Say hello";
            req.access = "plan";  // no bridge: nothing but the CLI itself is measured
            req.binary = binary;
            double ms = first_line_ms(req);
            if (ms >= 0) times.push_back(ms);
        }
        if (times.empty()) {
            std::printf("%-6s first agent://line: no run produced a line\n", provider.c_str());
            continue;
        }
        std::sort(times.begin(), times.end());
        std::printf(
            "%-6s first agent://line after start (real CLI, mock model): median %.0f ms, min %.0f, max %.0f (%zu "
            "runs)\n",
            provider.c_str(), times[times.size() / 2], times.front(), times.back(), times.size());
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--peer") == 0) return run_peer(argv[2], true);
    if (argc >= 3 && std::strcmp(argv[1], "--peer-unprompted") == 0) return run_peer(argv[2], false);
    ::signal(SIGPIPE, SIG_IGN);
    brindlex::register_protocol_drivers();
    if (argc >= 2 && std::strcmp(argv[1], "--real") == 0) {
        report_real_clis();
        return 0;
    }
    bool ok = report_lines("claude");
    ok = report_lines("codex") && ok;
    if (argc >= 2 && std::strcmp(argv[1], "--lines-only") == 0) return ok ? 0 : 1;
    // The real CLIs never reach the network: they run in a fresh namespace with only loopback.
    std::string command =
        "/usr/bin/unshare -n /bin/sh -c 'ip link set lo up && exec \"$0\" --real' '" + self_path() + "'";
    if (std::system("/usr/bin/unshare -n /bin/true 2>/dev/null") != 0)
        std::printf("real CLIs: skipped (network namespaces are not available)\n");
    else
        std::fflush(stdout), std::system(command.c_str());
    return ok ? 0 : 1;
}
