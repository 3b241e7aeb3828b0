// The browser helper modes: the MCP tool server on standard input and output, and the preview
// client of agents without MCP. Neither opens a window or touches the app's storage.
#include "browser_mcp/mode.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "browser_mcp/bridge.h"
#include "browser_mcp/mcp_server.h"
#include "util/fd_io.h"
#include "util/unix_socket.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

constexpr std::size_t kMcpLineMaxBytes = 1048576;

// The agents stop their tool server with SIGINT (Claude Code) or SIGTERM (Codex), also while a
// call waits on the bridge: whatever the parent left ignored or blocked, both end the process.
void end_on_interrupt() {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGINT, &fallback, nullptr);
    ::sigaction(SIGTERM, &fallback, nullptr);
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    ::sigprocmask(SIG_UNBLOCK, &both, nullptr);
}

// Lines of standard input. A line with no newline in its first 1 MiB is skipped through its
// newline as a whole: never parsed in pieces, so a message in its tail is not answered. The
// bound is counted from the line's own start (the buffer always begins there), whatever the
// reads that brought the line also held of the lines before it.
class InputLines {
  public:
    enum class Status { Line, End };

    Status next(std::string& line) {
        for (;;) {
            if (auto newline = buffer_.find('\n', scanned_); newline != std::string::npos) {
                bool skipped = skipping_ || newline >= kMcpLineMaxBytes;
                line.assign(buffer_, 0, newline);
                buffer_.erase(0, newline + 1);
                scanned_ = 0;
                skipping_ = false;
                if (!skipped) return Status::Line;
                continue;
            }
            scanned_ = buffer_.size();
            if (buffer_.size() >= kMcpLineMaxBytes) {
                skipping_ = true;
                buffer_.clear();
                scanned_ = 0;
            }
            if (ended_) {
                if (buffer_.empty() || skipping_) return Status::End;
                line = std::move(buffer_);
                buffer_.clear();
                return Status::Line;
            }
            char piece[65536];
            ssize_t n = ::read(STDIN_FILENO, piece, sizeof piece);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ended_ = true;
                continue;
            }
            buffer_.append(piece, static_cast<std::size_t>(n));
        }
    }

  private:
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool skipping_ = false;
    bool ended_ = false;
};

void serve_mcp(McpServerOptions options) {
    end_on_interrupt();
    InputLines input;
    std::string line;
    while (input.next(line) == InputLines::Status::Line) {
        if (!is_valid_utf8(line)) return;
        auto response = answer_mcp_message(options, line);
        if (!response) continue;
        response->push_back('\n');
        if (!write_all(STDOUT_FILENO, *response).ok()) return;
    }
}

[[noreturn]] void preview_fails(const std::string& text) {
    std::string line = text + "\n";
    (void)write_all(STDERR_FILENO, line);
    std::exit(1);
}

void run_preview_client(int argc, char** argv) {
    constexpr const char* kUsage = "Expected one relative package folder in an active preview session.";
    if (argc > 3) preview_fails(kUsage);
    std::string folder = argc == 3 ? argv[2] : ".";
    const char* socket = std::getenv("BRINDLEX_PREVIEW_SOCKET");
    if (!socket || !is_valid_utf8(socket)) preview_fails(kUsage);
    std::string socket_path = socket;
    if (std::filesystem::path(socket_path).filename() != "preview") preview_fails("No active preview bridge.");

    // A folder that is not UTF-8 cannot be a JSON text: the call rule's refusal, nothing sent.
    if (!is_valid_utf8(folder)) preview_fails("Invalid browser request.");
    nlohmann::json request = {{"name", "start_preview"}, {"arguments", {{"folder", folder}}}};
    auto answer = send_bridge_request(socket_path, request, false);
    if (!answer.ok()) preview_fails("Preview session unavailable.");
    nlohmann::json result = nlohmann::json::parse(answer->json_text, nullptr, false);
    const nlohmann::json* text = nullptr;
    if (result.is_object() && result.contains("content") && result["content"].is_array() &&
        !result["content"].empty()) {
        const auto& first = result["content"][0];
        if (first.is_object() && first.contains("text") && first["text"].is_string()) text = &first["text"];
    }
    if (!text) preview_fails("Missing preview response.");
    auto error = result.find("isError");
    if (error != result.end() && error->is_boolean() && error->get<bool>()) preview_fails(text->get<std::string>());
    std::string line = text->get<std::string>() + "\n";
    (void)write_all(STDOUT_FILENO, line);
}

}  // namespace

bool run_browser_mcp_mode(int argc, char** argv) {
    if (argc < 2) return false;
    std::string_view mode = argv[1];
    if (mode == "--brindlex-preview") {
        run_preview_client(argc, argv);
        return true;
    }
    if (mode != "--brindlex-browser-mcp") return false;
    if (argc < 3) return true;  // no socket: nothing to serve
    McpServerOptions options;
    options.socket_path = argv[2];
    options.read_only = argc > 3 && std::string_view(argv[3]) == "--read-only";
    serve_mcp(std::move(options));
    return true;
}

}  // namespace brindlex
