// Run folders, the bridge's listening socket and its thread, and the agent's side of a call.
#include "browser_mcp/bridge.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include "browser_mcp/call_rule.h"
#include "browser_mcp/json_check.h"
#include "browser_mcp/pending_replies.h"
#include "lib/events.h"
#include "preview/plan.h"
#include "transport/detached_thread.h"
#include "util/fd_io.h"
#include "util/os_error.h"
#include "util/unix_socket.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace brindlex {
namespace {

using nlohmann::json;

// Connections are served one at a time, so a client that connects and then stays silent would hold
// up every later call without these limits.
constexpr std::chrono::seconds kBridgeReceiveTimeout{3};
constexpr std::chrono::seconds kBridgeSendTimeout{5};

constexpr const char* kRefused = "Unsupported browser action or read-only turn.";
constexpr const char* kUnavailable = "Browser unavailable.";
constexpr const char* kTimedOut = "Timed out waiting for the browser.";
constexpr const char* kInvalidRequest = "Invalid browser request.";

// A connection that is closed at once wakes a bridge blocked in accept.
void knock(const std::string& path) { (void)connect_unix_socket(path); }

bool is_unix_socket(int fd) {
    int domain = 0;
    socklen_t size = sizeof domain;
    return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX;
}

// The request of one connection, or nothing when it is not one readable JSON value.
std::optional<json> read_request(int fd) {
    // The line is checked as UTF-8 before parsing, and the parser runs with exceptions off, so bad
    // input shows up as a discarded value and nothing is thrown on the bridge thread.
    auto line = read_capped_line(fd, kBridgeRequestMaxBytes);
    if (!line.ok() || !is_valid_utf8(*line)) return std::nullopt;
    json request = json::parse(*line, nullptr, false);
    if (request.is_discarded()) return std::nullopt;
    return request;
}

// The ordered JSON type keeps the payload's keys in the order they were inserted. A configured
// emitter decides the return value; the application's own channel always counts as sent.
bool emit_to(const BridgeConfig& config, const nlohmann::ordered_json& payload) {
    std::string text;
    try {
        text = payload.dump();
    } catch (const nlohmann::ordered_json::exception&) {
        return false;  // a working folder that is not UTF-8 cannot travel as an event
    }
    if (config.emit) return config.emit("browser://request", std::move(text));
    emit_event("browser://request", std::move(text));
    return true;
}

// Hands the call to the interface and waits for its browser_reply.
json forward(const BridgeConfig& config, const std::string& name, json args) {
    auto token = random_uuid(true);
    if (!token.ok()) return tool_error_result(kUnavailable);
    auto [sender, receiver] = make_one_shot<json>();
    // Registered before the event goes out, because a reply that came back first would find no
    // entry to deliver to.
    insert_pending_browser_reply(*token, std::move(sender));
    nlohmann::ordered_json payload = {{"token", *token},
                                      {"threadId", config.thread_id},
                                      {"runId", config.run_id},
                                      {"name", name},
                                      {"args", std::move(args)}};
    json result;
    if (!emit_to(config, payload)) {
        result = tool_error_result(kUnavailable);
    } else {
        // With the default wait of 85 s and the agent's side reading for 86 s, the timeout result
        // has about one second to get back before the agent gives up.
        auto deadline = std::chrono::steady_clock::now() + config.reply_wait;
        auto outcome = receiver.wait_until(deadline);
        result = outcome.status == OneShotStatus::Received ? std::move(*outcome.value) : tool_error_result(kTimedOut);
    }
    // Sent, failed and timed-out calls all pass through here, so no entry stays in the pending
    // table after its call has ended.
    remove_pending_browser_reply(*token);
    return result;
}

// Invalid UTF-8 is replaced instead of making dump() throw. Compact output escapes line breaks
// inside strings, so the newline added here is the only one and marks the end of the answer.
void write_result(int fd, const json& result) {
    std::string line = result.dump(-1, ' ', false, json::error_handler_t::replace);
    line.push_back('\n');
    (void)write_all(fd, line);
}

// One accepted connection, from reading its request to writing its answer (or nothing).
void serve(const BridgeConfig& config, int fd) {
    set_receive_timeout(fd, kBridgeReceiveTimeout);
    set_send_timeout(fd, kBridgeSendTimeout);
    auto request = read_request(fd);
    if (!request) return;

    // The name may be read only after validation has shown that it is a string. For an invalid
    // request the pointer stays null, and the short-circuit in the next condition keeps it from
    // being dereferenced.
    bool valid = validate_browser_call(*request, config.read_only);
    const std::string* name = valid ? &(*request)["name"].get_ref<const std::string&>() : nullptr;
    // Without a shared browser tab, start_preview is the one tool still served; for example, a
    // valid read_page gets the refusal.
    bool served = valid && (config.browser || *name == "start_preview");
    json result;
    if (!served) {
        result = tool_error_result(kRefused);
    } else {
        // A missing "arguments" becomes JSON null, the same value the call rule checked in its
        // place.
        json args = request->contains("arguments") ? (*request)["arguments"] : json();
        if (*name == "start_preview") {
            // A plan that fails is answered at once with its own message, and the interface never
            // hears of the call.
            auto launch = plan_preview_launch(config.cwd, args);
            if (!launch.ok()) {
                write_result(fd, tool_error_result(launch.message()));
                return;
            }
            // The interface receives the planned launch in place of the arguments the agent sent.
            args = preview_launch_json(*launch);
        }
        result = forward(config, *name, std::move(args));
    }
    // The run may have ended while the interface was being waited for. The connection then closes
    // without an answer line.
    if (config.stop->load(std::memory_order_acquire)) return;
    write_result(fd, result);
}

}  // namespace

Result<RunFolder> RunFolder::create() {
    std::string name = TRY(random_uuid(false));
    std::string path = std::string(kRunFolderParent) + "/" + std::string(kRunFolderPrefix) + name;
    // mkdir fails on a name that already exists, and that error is returned without trying another
    // name.
    if (::mkdir(path.c_str(), 0700) != 0) return os_error(errno);
    return RunFolder(std::move(path));
}

// The source is left with an empty path, which remove() takes as nothing to do. A plain string
// move would leave its content unspecified, and two owners could remove one folder.
RunFolder::RunFolder(RunFolder&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}

RunFolder::~RunFolder() { remove(); }

// rmdir takes only an empty folder, so the socket file must be gone first. The path is cleared
// whatever the outcome, which makes a second call do nothing.
void RunFolder::remove() {
    if (path_.empty()) return;
    (void)::rmdir(path_.c_str());
    path_.clear();
}

RunBridge::RunBridge(std::string socket_path, RunFolder folder, BridgeStopFlag stop)
    : socket_path_(std::move(socket_path)), folder_(std::move(folder)), stop_(std::move(stop)) {}

// A moved-from bridge has a null stop flag, so its destructor leaves the socket and folder to the
// new owner.
RunBridge::~RunBridge() {
    if (stop_) stop_run_bridge(*this);
}

// The order matters: the flag is set before the knock so the woken thread sees it, the knock comes
// before the unlink because connecting needs the path, and the folder goes last because it must be
// empty.
void stop_run_bridge(RunBridge& bridge) {
    if (bridge.stopped_ || !bridge.stop_) return;
    bridge.stopped_ = true;
    bridge.stop_->store(true, std::memory_order_release);
    knock(bridge.socket_path_);
    (void)::unlink(bridge.socket_path_.c_str());
    bridge.folder_.remove();
}

Result<OpenedBridge> open_run_bridge(std::string_view socket_name) {
    RunFolder folder = TRY(RunFolder::create());
    std::string socket_path = folder.path() + "/" + std::string(socket_name);
    // The path was built before the folder is moved from, and is copied here because listening
    // still needs it.
    RunBridge bridge(socket_path, std::move(folder), std::make_shared<std::atomic<bool>>(false));
    auto listener = listen_unix_socket(socket_path);
    if (!listener.ok()) return std::move(listener).error();  // the bridge's owner removes the folder
    return OpenedBridge{std::move(bridge), std::move(listener).value()};
}

void run_browser_bridge(BridgeConfig config) {
    for (;;) {
        // Close-on-exec is set by the accept itself, leaving no gap in which a program started by
        // another thread could inherit the connection.
        int fd = ::accept4(config.listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Skipped and retried; the pause keeps a persistent failure (no descriptors left)
            // from spinning.
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        UniqueFd connection(fd);
        if (!is_unix_socket(connection.get())) continue;
        // The flag is looked at only after an accept, which is why stopping has to make a
        // connection. Returning destroys the config and with it the listener.
        if (config.stop->load(std::memory_order_acquire)) return;
        serve(config, connection.get());
    }
}

Result<void> start_run_bridge_thread(BridgeConfig config) {
    // The thread owns the whole config, listener included; mutable is what lets the lambda move
    // its capture onward.
    return spawn_detached([config = std::move(config)]() mutable { run_browser_bridge(std::move(config)); });
}

Result<BridgeAnswer> send_bridge_request(const std::string& socket_path, const json& request, bool read_only) {
    std::string line;
    // A refused request leaves the line empty, so the check below covers both refusals. The
    // newline counts towards the limit: 8191 bytes of JSON still fit, 8192 do not.
    if (validate_browser_call(request, read_only)) {
        line = request.dump(-1, ' ', false, json::error_handler_t::replace);
        line.push_back('\n');
    }
    // A line the bridge would not read whole is refused here rather than left unanswered there.
    if (line.empty() || line.size() > kBridgeRequestMaxBytes)
        return BridgeAnswer{tool_error_result(kInvalidRequest).dump()};
    UniqueFd socket = TRY(connect_unix_socket(socket_path));
    set_receive_timeout(socket.get(), kBridgeAnswerWait);
    TRY_VOID(write_all(socket.get(), line));
    std::string answer = TRY(read_capped_line(socket.get(), kBridgeAnswerMaxBytes));
    if (!is_valid_utf8(answer) || !is_one_json_value(answer)) return fail("The bridge's answer is not JSON");
    return BridgeAnswer{std::move(answer)};
}

}  // namespace brindlex
