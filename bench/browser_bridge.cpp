// Benchmark: one browser tool call through the real MCP server mode (this build's executable)
// and a run's bridge to an in-process reply, side by side with a bare Unix-socket echo of the
// same bytes; and a 3,200,000-character screenshot answer against one JSON parse of it.
// Medians in milliseconds; the goals are printed with the figures.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../tests/support/pipe_child.h"
#include "browser_mcp/bridge.h"
#include "browser_mcp/pending_replies.h"
#include "util/fd_io.h"
#include "util/unix_socket.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

double median_ms(int iterations, const std::function<void()>& work) {
    std::vector<double> samples;
    for (int i = 0; i < iterations; ++i) {
        auto start = Clock::now();
        work();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

std::string executable() {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "brindlex").string();
}

json text_answer() {
    return {{"content", json::array({{{"type", "text"}, {"text", "Sign in [1]  Search [2]  Pricing [3]  Docs [4]"}}})}};
}

json screenshot_answer() {
    std::string data(3200000, 'A');
    for (std::size_t i = 0; i < data.size(); i += 61) data[i] = "/9j+QZ"[i % 6];
    return {{"content", json::array({{{"type", "image"}, {"mimeType", "image/jpeg"}, {"data", data}}})}};
}

// A bridge whose interface answers at once with the current answer.
struct InProcessBridge {
    std::optional<brindlex::RunBridge> bridge;
    json answer;

    InProcessBridge() {
        auto opened = brindlex::open_run_bridge("page");
        if (!opened.ok()) {
            std::fprintf(stderr, "bridge: %s\n", opened.message().c_str());
            std::exit(1);
        }
        bridge.emplace(std::move(opened->bridge));
        brindlex::BridgeConfig config;
        config.listener = std::move(opened->listener);
        config.stop = bridge->stop_flag();
        config.browser = true;
        config.thread_id = "bench";
        config.run_id = "bench";
        config.emit = [this](std::string_view, std::string payload) {
            brindlex::browser_reply(json::parse(payload)["token"], answer);
            return true;
        };
        (void)brindlex::start_run_bridge_thread(std::move(config));
    }
    ~InProcessBridge() { brindlex::stop_run_bridge(*bridge); }
};

// A Unix socket that reads one line per connection and writes the given bytes back.
struct EchoServer {
    std::string path;
    brindlex::UniqueFd listener;
    std::string reply;
    std::thread thread;
    bool done = false;

    explicit EchoServer(std::string socket_path) : path(std::move(socket_path)) {
        listener = std::move(brindlex::listen_unix_socket(path).value());
        thread = std::thread([this] {
            for (;;) {
                int fd = ::accept(listener.get(), nullptr, nullptr);
                if (fd < 0) continue;
                brindlex::UniqueFd connection(fd);
                if (done) return;
                (void)brindlex::read_capped_line(fd, 1 << 16);
                (void)brindlex::write_all(fd, reply);
            }
        });
    }
    ~EchoServer() {
        done = true;
        (void)brindlex::connect_unix_socket(path);
        thread.join();
        ::unlink(path.c_str());
    }
};

}  // namespace


int main() {
    ::signal(SIGPIPE, SIG_IGN);
    InProcessBridge bridge;
    brindlex::test::PipeChild server({executable(), "--brindlex-browser-mcp", bridge.bridge->socket_path()},
                                     {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "LANG=C.UTF-8"});
    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read_page","arguments":{},"_meta":{"progressToken":2}}})"
        "\n";
    auto round_trip = [&](const std::string& line) {
        server.write(line);
        auto answer = server.read_line(std::chrono::seconds(30));
        if (!answer) {
            std::fprintf(stderr, "the MCP server did not answer\n");
            std::exit(1);
        }
        return answer->size() + 1;
    };

    bridge.answer = text_answer();
    std::size_t answer_bytes = round_trip(call);  // warm-up, and the size the echo sends back
    double through_mcp = median_ms(300, [&] { round_trip(call); });

    std::string echo_path = bridge.bridge->folder_path() + "/echo";
    EchoServer echo(echo_path);
    echo.reply = std::string(answer_bytes - 1, 'x') + "\n";
    auto bare = [&] {
        auto fd = brindlex::connect_unix_socket(echo_path);
        (void)brindlex::write_all(fd->get(), call);
        (void)brindlex::read_capped_line(fd->get(), 1 << 22);
    };
    bare();
    double bare_echo = median_ms(300, bare);

    std::printf(
        "read_page tools/call through the MCP mode and bridge: %.3f ms; bare Unix-socket echo of the same bytes: "
        "%.3f ms (median of 300; goal: at most the echo + 1 ms: %s)\n",
        through_mcp, bare_echo, through_mcp <= bare_echo + 1.0 ? "met" : "MISSED");

    bridge.answer = screenshot_answer();
    std::string answer_text = bridge.answer.dump();
    const std::string shot =
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"screenshot","arguments":{}}})"
        "\n";
    round_trip(shot);
    double screenshot = median_ms(15, [&] { round_trip(shot); });
    double parse = median_ms(15, [&] {
        auto value = json::parse(answer_text);
        if (!value.is_object()) std::exit(1);
    });
    std::printf(
        "screenshot answer of %zu bytes: tools/call %.1f ms; one JSON parse of it %.1f ms (median of 15; goal: at "
        "most 3 parses = %.1f ms: %s)\n",
        answer_text.size(), screenshot, parse, 3 * parse, screenshot <= 3 * parse ? "met" : "MISSED");
    return 0;
}
