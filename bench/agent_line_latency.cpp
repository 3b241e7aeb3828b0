// Latency from a shell run's write to its `agent://line` event reaching the event sink: the
// child echoes each line the benchmark hands it through a FIFO; 10,000 small writes, median and
// 99th percentile.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/run/agent_run.h"
#include "agent/run/agent_send.h"
#include "lib/events.h"

using Clock = std::chrono::steady_clock;

int main() {
    using namespace brindlex;
    ::signal(SIGPIPE, SIG_IGN);
    constexpr int kWrites = 10000;

    char folder_template[] = "/tmp/brindlex-bench-XXXXXX";
    if (!::mkdtemp(folder_template)) return 1;
    std::string folder = folder_template;
    std::string fifo = folder + "/trigger";
    if (::mkfifo(fifo.c_str(), 0600) != 0) return 1;

    std::mutex lock;
    std::condition_variable arrived;
    std::string last_line;
    Clock::time_point last_at;
    bool ended = false;
    set_event_sink([&](std::string_view name, std::string payload) {
        auto at = Clock::now();
        auto value = nlohmann::json::parse(payload);
        std::lock_guard guard(lock);
        if (name == "agent://exit")
            ended = true;
        else
            last_line = value["line"].get<std::string>();
        last_at = at;
        arrived.notify_all();
    });

    TurnRequest req;
    req.thread_id = "bench";
    req.run_id = "bench-run";
    req.provider = "superbuild";
    req.cwd = folder;
    req.access = "auto";
    req.prompt = "exec 3<'" + fifo + "'\nwhile IFS= read -r n <&3; do printf '%s\\n' \"$n\"; done";
    auto agents = new_shared_map<AgentRun>();
    auto started = start_agent_run(req, agents);
    if (!started.ok()) {
        std::fprintf(stderr, "agent_line_latency: %s\n", started.message().c_str());
        return 1;
    }
    int trigger = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (trigger < 0) return 1;

    std::vector<double> micros;
    micros.reserve(kWrites);
    for (int i = 0; i < kWrites; ++i) {
        std::string text = std::to_string(i) + "\n";
        auto sent = Clock::now();
        if (::write(trigger, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
        std::unique_lock guard(lock);
        if (!arrived.wait_for(guard, std::chrono::seconds(5), [&] { return last_line == text; })) {
            std::fprintf(stderr, "agent_line_latency: line %d never arrived\n", i);
            return 1;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(last_at - sent).count());
    }
    ::close(trigger);
    {
        std::unique_lock guard(lock);
        arrived.wait_for(guard, std::chrono::seconds(5), [&] { return ended; });
    }
    set_event_sink(nullptr);
    ::unlink(fifo.c_str());
    ::rmdir(folder.c_str());

    std::sort(micros.begin(), micros.end());
    double median = micros[micros.size() / 2];
    double p99 = micros[micros.size() * 99 / 100];
    std::printf("agent_line_latency: %d writes, median %.1f us, p99 %.1f us (goal median <= 2000 us: %s)\n", kWrites,
                median, p99, median <= 2000.0 ? "met" : "missed");
    return 0;
}
