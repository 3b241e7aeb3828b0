// A run's bridge: the private run folder with its listening socket, the bridge thread that
// serves the agent's browser and preview calls on it, and stopping both at the run's end.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "util/fd.h"

namespace brindlex {

// macOS puts run folders in /private/tmp, the real path of /tmp there; /tmp is that folder here.
inline constexpr std::string_view kRunFolderParent = "/tmp";
inline constexpr std::string_view kRunFolderPrefix = "brindlex-";

inline constexpr std::size_t kBridgeRequestMaxBytes = 8192;    // a request line, its newline included
inline constexpr std::size_t kBridgeAnswerMaxBytes = 4194304;  // what the agent's side reads
inline constexpr std::chrono::seconds kBrowserReplyWait{85};   // the bridge's wait for the interface
inline constexpr std::chrono::seconds kBridgeAnswerWait{86};   // the agent's side waits one second longer

using BridgeStopFlag = std::shared_ptr<std::atomic<bool>>;

// A folder named "brindlex-" and 32 lower-case hex digits (a random UUID version 4), mode 0700,
// never made over an existing one; removed (not recursively) when its owner goes.
class RunFolder {
  public:
    static Result<RunFolder> create();
    RunFolder(RunFolder&& other) noexcept;
    RunFolder& operator=(RunFolder&&) = delete;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder();

    const std::string& path() const { return path_; }
    void remove();

  private:
    explicit RunFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// The handle of a run's bridge, owned by the run thread. Dropping it stops the bridge.
class RunBridge {
  public:
    RunBridge(std::string socket_path, RunFolder folder, BridgeStopFlag stop);
    RunBridge(RunBridge&& other) noexcept = default;
    RunBridge& operator=(RunBridge&&) = delete;
    RunBridge(const RunBridge&) = delete;
    RunBridge& operator=(const RunBridge&) = delete;
    ~RunBridge();

    const std::string& socket_path() const { return socket_path_; }
    const std::string& folder_path() const { return folder_.path(); }
    const BridgeStopFlag& stop_flag() const { return stop_; }

  private:
    friend void stop_run_bridge(RunBridge& bridge);
    std::string socket_path_;
    RunFolder folder_;
    BridgeStopFlag stop_;
    bool stopped_ = false;
};

// Sets the stop flag, wakes the bridge thread with one connection, removes the socket file and
// the folder. Failures are ignored; a second call does nothing.
void stop_run_bridge(RunBridge& bridge);

// Emits one event to the interface; false when it could not be sent.
using BridgeEmitter = std::function<bool(std::string_view name, std::string payload_json)>;

// What the bridge thread is started with.
struct BridgeConfig {
    UniqueFd listener;  // bound to the run's socket and listening
    BridgeStopFlag stop;
    std::string cwd;  // the run's working folder, where development servers are planned
    std::string thread_id;
    std::string run_id;
    bool browser = false;    // socket "page": the run shares the browser tab
    bool read_only = false;  // access "plan"
    BridgeEmitter emit;      // empty: the application's event channel
    std::chrono::milliseconds reply_wait = kBrowserReplyWait;
};

// The bridge thread's body: one connection at a time, each one tool call checked against the
// run's permissions, planned (start_preview), forwarded to the interface as browser://request
// and answered with its browser_reply, until the stop flag is seen after an accepted
// connection; then it closes the listener and ends.
void run_browser_bridge(BridgeConfig config);

struct OpenedBridge {
    RunBridge bridge;
    UniqueFd listener;
};

// A new run folder with a socket `socket_name` bound and listening in it. On failure nothing
// stays behind and the text is the system's.
Result<OpenedBridge> open_run_bridge(std::string_view socket_name);

// Starts run_browser_bridge on a thread of its own, not joined.
Result<void> start_run_bridge_thread(BridgeConfig config);

// A tool result as the bridge wrote it: the text of one JSON value, checked but not decoded,
// so a screenshot passes the agent's side as bytes.
struct BridgeAnswer {
    std::string json_text;
    nlohmann::json value() const { return nlohmann::json::parse(json_text); }
};

// The agent's side of one call: the call rule first (a refusal is the result "Invalid browser
// request.", nothing is sent), then one line out and one line back. An error when the socket
// is missing or the answer is absent, late (86 s), over 4 MiB or not one JSON value.
Result<BridgeAnswer> send_bridge_request(const std::string& socket_path, const nlohmann::json& request, bool read_only);

}  // namespace brindlex
