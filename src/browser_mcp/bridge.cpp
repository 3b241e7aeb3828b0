// Run folders, the bridge's listening socket and its thread.
#include "browser_mcp/bridge.h"

#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "transport/detached_thread.h"
#include "util/os_error.h"

namespace brindlex {
namespace {

// The 32 hex digits of a random UUID version 4.
Result<std::string> random_uuid_hex() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return fail("Could not make a random run folder name");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return os_error(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

Result<UniqueFd> listen_at(const std::string& path) {
    auto address = TRY(socket_address(path));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return os_error(errno);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return os_error(errno);
    if (::listen(fd.get(), SOMAXCONN) != 0) return os_error(errno);
    return fd;
}

// A connection that is closed at once wakes a bridge blocked in accept.
void knock(const std::string& path) {
    auto address = socket_address(path);
    if (!address.ok()) return;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return;
    (void)::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
}

void set_timeouts(int fd) {
    timeval receive{3, 0};
    timeval send{5, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
}

// Up to the first line feed, the end of the stream or 8,192 bytes; nothing on a read failure.
std::optional<std::string> read_request_line(int fd) {
    std::string line;
    char piece[kBridgeRequestMaxBytes];
    while (line.size() < kBridgeRequestMaxBytes) {
        ssize_t n = ::read(fd, piece, kBridgeRequestMaxBytes - line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        line.append(piece, static_cast<std::size_t>(n));
        if (line.find('\n') != std::string::npos) break;
    }
    return line;
}

}  // namespace

Result<RunFolder> RunFolder::create() {
    std::string name = TRY(random_uuid_hex());
    std::string path = std::string(kRunFolderParent) + "/" + std::string(kRunFolderPrefix) + name;
    if (::mkdir(path.c_str(), 0700) != 0) return os_error(errno);
    return RunFolder(std::move(path));
}

RunFolder::RunFolder(RunFolder&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}

RunFolder::~RunFolder() { remove(); }

void RunFolder::remove() {
    if (path_.empty()) return;
    (void)::rmdir(path_.c_str());
    path_.clear();
}

RunBridge::RunBridge(std::string socket_path, RunFolder folder, BridgeStopFlag stop)
    : socket_path_(std::move(socket_path)), folder_(std::move(folder)), stop_(std::move(stop)) {}

RunBridge::~RunBridge() {
    if (stop_) stop_run_bridge(*this);
}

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
    RunBridge bridge(socket_path, std::move(folder), std::make_shared<std::atomic<bool>>(false));
    auto listener = listen_at(socket_path);
    if (!listener.ok()) return std::move(listener).error();  // the bridge's owner removes the folder
    return OpenedBridge{std::move(bridge), std::move(listener).value()};
}

void run_browser_bridge(BridgeConfig config) {
    for (;;) {
        int fd = ::accept4(config.listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Skipped and retried; the pause keeps a persistent failure (no descriptors left)
            // from spinning.
            if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        UniqueFd connection(fd);
        if (config.stop->load(std::memory_order_acquire)) return;
        set_timeouts(connection.get());
        // The request is read so that closing does not reset the connection under the agent's
        // side. Serving it belongs to the browser tools; until they are here a call gets no
        // answer, and the agent's side reports its own failure.
        (void)read_request_line(connection.get());
    }
}

Result<void> start_run_bridge_thread(BridgeConfig config) {
    return spawn_detached([config = std::move(config)]() mutable { run_browser_bridge(std::move(config)); });
}

}  // namespace brindlex
