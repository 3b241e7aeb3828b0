// Helpers for the protocol-driver tests that run real child processes: the agent events a run
// emits, a driver run against a child outside the registry, the mock model servers, and the
// loopback-only network namespace every real agent CLI runs in.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/run/agent_run.h"
#include "agent/run/run_context.h"
#include "browser_mcp/mode.h"
#include "lib/events.h"
#include "support/python_server.h"
#include "support/test_support.h"
#include "transport/agent_process.h"
#include "transport/stderr_tail.h"

namespace brindlex::test {

inline std::string source_path(const std::string& relative) {
    return std::string(BRINDLEX_SOURCE_DIR) + "/" + relative;
}
inline std::string claude_cli() { return source_path("tests/agent-tools/node_modules/.bin/claude"); }
inline std::string codex_cli() { return source_path("tests/agent-tools/node_modules/.bin/codex"); }
inline std::string peer_script(const std::string& name) { return source_path("tests/data/drivers/" + name); }

// Writes to a child that has gone must be errors, as in the application.
inline void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

// The agent events of the process, in the order they were emitted.
class EventLog {
  public:
    EventLog() {
        set_event_sink([this](std::string_view name, std::string payload) {
            std::lock_guard guard(lock_);
            events_.push_back({std::string(name), nlohmann::ordered_json::parse(payload)});
            changed_.notify_all();
        });
    }
    ~EventLog() { set_event_sink(nullptr); }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    struct Event {
        std::string name;
        nlohmann::ordered_json payload;
    };

    std::vector<Event> events() {
        std::lock_guard guard(lock_);
        return events_;
    }
    // The parsed `line` of every agent://line of the run.
    std::vector<nlohmann::json> lines(const std::string& run_id) {
        std::vector<nlohmann::json> out;
        for (const auto& e : events())
            if (e.name == "agent://line" && e.payload["runId"] == run_id)
                out.push_back(nlohmann::json::parse(e.payload["line"].get<std::string>()));
        return out;
    }
    // The raw `line` texts of the run, as the interface receives them.
    std::vector<std::string> line_texts(const std::string& run_id) {
        std::vector<std::string> out;
        for (const auto& e : events())
            if (e.name == "agent://line" && e.payload["runId"] == run_id)
                out.push_back(e.payload["line"].get<std::string>());
        return out;
    }
    std::optional<nlohmann::ordered_json> exit_of(const std::string& run_id) {
        for (const auto& e : events())
            if (e.name == "agent://exit" && e.payload["runId"] == run_id) return e.payload;
        return std::nullopt;
    }
    // Waits until some line of the run satisfies the test; returns it.
    std::optional<nlohmann::json> wait_line(const std::string& run_id,
                                            const std::function<bool(const nlohmann::json&)>& test,
                                            std::chrono::milliseconds at_most = std::chrono::seconds(30)) {
        auto until = std::chrono::steady_clock::now() + at_most;
        std::unique_lock guard(lock_);
        for (;;) {
            for (const auto& e : events_) {
                if (e.name != "agent://line" || e.payload["runId"] != run_id) continue;
                auto line = nlohmann::json::parse(e.payload["line"].get<std::string>());
                if (test(line)) return line;
            }
            if (changed_.wait_until(guard, until) == std::cv_status::timeout) return std::nullopt;
        }
    }
    std::optional<nlohmann::ordered_json> wait_exit(const std::string& run_id,
                                                    std::chrono::milliseconds at_most = std::chrono::seconds(60)) {
        auto until = std::chrono::steady_clock::now() + at_most;
        std::unique_lock guard(lock_);
        for (;;) {
            for (const auto& e : events_)
                if (e.name == "agent://exit" && e.payload["runId"] == run_id) return e.payload;
            if (changed_.wait_until(guard, until) == std::cv_status::timeout) return std::nullopt;
        }
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// A driver run against a real child outside the registry, the way the run thread drives one:
// the driver on a thread of its own, then the child stopped.
class DriverRun {
  public:
    using Driver = std::function<Result<void>(DriverSession&)>;

    DriverRun(TurnRequest request, AgentCommand command, Driver driver)
        : request_(std::move(request)), events_{request_.thread_id, request_.run_id} {
        auto inbox = make_inbox();
        sender_.emplace(std::move(inbox.first));
        inbox_.emplace(std::move(inbox.second));
        auto child = spawn_agent_process(command);
        if (!child.ok()) {
            start_error_ = child.message();
            return;
        }
        child_.emplace(std::move(child).value());
        auto tail = spawn_stderr_tail(std::move(child_->stderr_pipe));
        if (tail.ok()) tail_.emplace(std::move(tail).value());
        thread_ = std::thread([this, driver = std::move(driver)] {
            DriverSession session{request_, *child_, *sender_, *inbox_, events_};
            result_ = driver(session);
            // Like the run thread: the driver's inbox goes with the driver.
            inbox_.reset();
            stop_agent_process(*child_);
        });
    }
    ~DriverRun() {
        if (thread_.joinable()) thread_.join();
    }
    DriverRun(const DriverRun&) = delete;
    DriverRun& operator=(const DriverRun&) = delete;

    const std::optional<std::string>& start_error() const { return start_error_; }
    pid_t pid() const { return child_ ? child_->pid() : -1; }

    // Sends a host command as agent_control would and returns the channel of its reply.
    HostReplyReceiver host(HostCommand command) {
        auto [reply, receiver] = make_one_shot<HostReply>();
        sender_->send(TransportMessage{TransportMessage::Host{std::move(command), std::move(reply)}});
        return std::move(receiver);
    }
    void stop() { sender_->send(TransportMessage{TransportMessage::Stop{}}); }

    // Waits for the driver and the child's stop; the driver's outcome.
    Result<void> finish() {
        if (start_error_) return fail(*start_error_);
        thread_.join();
        return result_;
    }
    // The child's error tail (after finish).
    std::string stderr_tail() {
        if (!tail_) return "";
        auto outcome = tail_->wait_for(std::chrono::milliseconds(300));
        return outcome.value.value_or("");
    }

  private:
    TurnRequest request_;
    RunEvents events_;
    std::optional<InboxSender> sender_;
    std::optional<InboxReceiver> inbox_;
    std::optional<AgentChild> child_;
    std::optional<StderrTail> tail_;
    std::optional<std::string> start_error_;
    Result<void> result_;
    std::thread thread_;
};

inline TurnRequest turn_request(const std::string& provider, const std::string& cwd, const std::string& prompt,
                                const std::string& access = "auto") {
    static int counter = 0;
    TurnRequest req;
    req.thread_id = "thread-" + std::to_string(++counter);
    req.run_id = "run-" + std::to_string(counter);
    req.provider = provider;
    req.cwd = cwd;
    req.prompt = prompt;
    req.access = access;
    return req;
}

// A fake peer running a script; its log holds every line the driver wrote, byte for byte.
struct FakePeer {
    TempDir dir;
    std::string script_path = dir / "script.json";
    std::string log_path = dir / "written.log";

    explicit FakePeer(const nlohmann::json& steps) { write_file(script_path, steps.dump()); }
    AgentCommand command() const {
        return AgentCommand{"/usr/bin/python3", {peer_script("fake_peer.py"), script_path, log_path}, dir.path(), {}};
    }
    std::string written() const { return read_file(log_path); }
};

// Inside a network namespace where only loopback is up: no other interface is listed.
inline bool loopback_only_network() {
    std::ifstream dev("/proc/net/dev");
    std::string line;
    int interfaces = 0;
    bool only_lo = true;
    for (int n = 0; std::getline(dev, line); ++n) {
        if (n < 2) continue;  // two header lines
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        ++interfaces;
        if (name != "lo") only_lo = false;
    }
    return interfaces > 0 && only_lo;
}

enum class NetworkJail { Inside, RanInChild, Unavailable };

// Real agent CLIs never reach the network: the current test re-runs itself in a fresh network
// namespace with only loopback up, and reports that child's outcome here.
inline NetworkJail run_in_loopback_namespace(std::string& reason) {
    if (const char* inside = std::getenv("BRINDLEX_TEST_NETNS"); inside && std::string(inside) == "1") {
        if (!loopback_only_network()) {
            reason = "the test namespace has interfaces other than loopback";
            ADD_FAILURE() << reason;
        }
        return NetworkJail::Inside;
    }
    auto probe = run_process({"/usr/bin/unshare", "-n", "/bin/sh", "-c", "ip link set lo up"});
    if (probe.status != 0) {
        reason = "network namespaces are not available here (unshare -n: " + probe.err + ")";
        return NetworkJail::Unavailable;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        reason = "cannot find the test executable";
        return NetworkJail::Unavailable;
    }
    self[n] = '\0';
    auto child =
        run_process({"/usr/bin/unshare", "-n", "/bin/sh", "-c", "ip link set lo up && exec \"$@\"", "sh", self, filter},
                    std::nullopt, {{"BRINDLEX_TEST_NETNS", "1"}});
    if (child.out.find("[  SKIPPED ]") != std::string::npos) {
        reason = "skipped inside the namespace:\n" + child.out;
        return NetworkJail::Unavailable;
    }
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out << child.err;
    return NetworkJail::RanInChild;
}

#define BRINDLEX_LOOPBACK_ONLY()                                                             \
    do {                                                                                     \
        std::string jail_reason;                                                             \
        auto jail = ::brindlex::test::run_in_loopback_namespace(jail_reason);                \
        if (jail == ::brindlex::test::NetworkJail::Unavailable) GTEST_SKIP() << jail_reason; \
        if (jail == ::brindlex::test::NetworkJail::RanInChild) return;                       \
    } while (0)

// The mock model server of tests/mock_models, started for one test in the current namespace.
class MockModels {
  public:
    explicit MockModels(const nlohmann::json& script)
        : log_path_(dir_ / "requests.jsonl"),
          server_({source_path("tests/mock_models/mock_models.py"), "--script", written_script(dir_, script), "--log",
                   log_path_}) {}
    MockModels(const MockModels&) = delete;
    MockModels& operator=(const MockModels&) = delete;

    int port() const { return server_.port(); }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }
    // Every request the CLI made, in order.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::istringstream in(read_file(log_path_));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }

  private:
    static std::string written_script(const TempDir& dir, const nlohmann::json& script) {
        std::string path = dir / "script.json";
        write_file(path, script.dump());
        return path;
    }

    TempDir dir_;
    std::string log_path_;
    PythonServer server_;
};

// A Codex home whose model provider is the mock at `base_url`, keyed by BRINDLEX_MOCK_KEY;
// `features` are more lines of the [features] table.
inline void write_codex_mock_config(const std::string& codex_home, const std::string& base_url,
                                    const std::string& features = "") {
    write_file(codex_home + "/config.toml",
               "model = \"gpt-5.1-codex\"\n"
               "model_provider = \"mock\"\n\n"
               "[features]\n"
               "plugins = false\n" +
                   features +
                   "\n"
                   "[model_providers.mock]\n"
                   "name = \"Mock\"\n"
                   "base_url = \"" +
                   base_url +
                   "/v1\"\n"
                   "wire_api = \"responses\"\n"
                   "env_key = \"BRINDLEX_MOCK_KEY\"\n");
}

// The `line` of every agent://line of a run, one message per line (ui/agents/fold/fixtures/README.md):
// the fixtures that the interface's stream-folding tests read. Written only when
// BRINDLEX_WRITE_FIXTURES is 1, so an ordinary test run leaves the source tree alone.
inline void save_fixture(const std::string& name, EventLog& log, const std::string& run_id) {
    const char* wanted = std::getenv("BRINDLEX_WRITE_FIXTURES");
    if (!wanted || std::string(wanted) != "1") return;
    std::string text;
    for (const auto& e : log.events())
        if (e.name == "agent://line" && e.payload["runId"] == run_id)
            text += e.payload["line"].get<std::string>() + "\n";
    // Runs are named <provider>-<case> and kept in the provider's folder.
    std::string provider = name.substr(0, name.find('-'));
    write_file(source_path("ui/agents/fold/fixtures/" + provider + "/" + name + ".jsonl"), text);
}

inline Agents new_agents() { return std::make_shared<AgentsMap>(); }

// Agents under test start "this executable" as their browser tool server, because that is how
// a run points them at its bridge; the test binary then answers that invocation the way the
// application does instead of running the tests again.
inline bool serve_browser_mode_when_asked() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < all.size();) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (args.size() < 2 || args[1] != "--brindlex-browser-mcp") return false;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    bool handled = run_browser_mcp_mode(static_cast<int>(args.size()), argv.data());
    std::_Exit(handled ? 0 : 1);
}

}  // namespace brindlex::test
