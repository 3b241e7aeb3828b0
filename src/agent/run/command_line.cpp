// Command lines per run kind, access levels to permission modes, and the bridge arguments.
#include "agent/run/command_line.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "agent/request/agent_binary.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Builds the program, arguments and extra environment for each kind of run, and separately
// attaches a browser bridge. The two plain kinds return early and need neither an agent binary nor
// an access mode; the others resolve the binary, then the mode, then their provider's arguments.
// One function picks the bridge socket, if the run gets one, and another appends the bridge to a
// command that must already be built, since building assigns the argument list afresh.
constexpr const char* kDefaultShell = "/bin/zsh";
constexpr const char* kBashPath = "/bin/bash";
// Claude Code names such tools mcp__server__tool, so the middle part has to agree with the server
// name registered in the --mcp-config argument.
constexpr const char* kBrowserToolPrefix = "mcp__brindlex_browser__";
constexpr const char* kReadOnlyBrowserTools[] = {"read_page", "screenshot", "diagnostics", "scroll"};
constexpr const char* kScreenshotPreamble = "Inspect these attached local image files using your file reader: ";

// The permission mode each agent is started with; "full" has none (permissions are skipped).
struct AccessMode {
    std::string_view access;
    const char* claude;
    const char* antigravity;
};

constexpr AccessMode kAccessModes[] = {
    {"full", nullptr, nullptr},
    {"auto", "auto", "auto"},
    {"plan", "plan", "plan"},
    {"edits", "acceptEdits", "accept-edits"},
};

// Null means an unknown level. That differs from the "full" row, which is found but holds null
// modes, so the row must be tested before its fields are read.
const AccessMode* access_mode(std::string_view access) {
    for (const auto& row : kAccessModes)
        if (row.access == access) return &row;
    return nullptr;
}

bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

// The exec line points stderr at stdout for the rest of the script, so both arrive as one stream;
// the prompt then runs as shell code, unchanged.
std::string plain_script(const std::string& prompt) { return "exec 2>&1\n" + prompt; }

std::string login_shell() {
    const char* shell = std::getenv("SHELL");
    if (!shell || !is_valid_utf8(shell)) return kDefaultShell;
    return shell;
}

std::vector<std::string> claude_args(const TurnRequest& req, const AccessMode& mode) {
    std::vector<std::string> args = {"--output-format", "stream-json"};
    if (req.prompt_suggestions) args.insert(args.end(), {"--prompt-suggestions", "true"});
    // The prompt is not among these arguments: with stream-json input, Claude Code reads its
    // messages from standard input.
    args.insert(args.end(), {"-p", "--verbose", "--include-partial-messages", "--input-format", "stream-json",
                             "--permission-prompt-tool", "stdio"});
    if (mode.claude)
        args.insert(args.end(), {"--permission-mode", mode.claude});
    else
        args.push_back("--dangerously-skip-permissions");
    // Claude Code fails at once on an empty session id, and the run would end as a success.
    if (present(req.resume)) args.insert(args.end(), {"--resume", *req.resume});
    // Joined with = into one argument, so a value that begins with a dash is not taken for another
    // option.
    if (present(req.model)) args.push_back("--model=" + *req.model);
    if (present(req.effort)) args.push_back("--effort=" + *req.effort);
    return args;
}

Result<std::string> antigravity_prompt(const TurnRequest& req) {
    if (req.screenshots.empty()) return req.prompt;
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& screenshot : req.screenshots) {
        // Called only for its check: the result is dropped, but a failed read refuses the whole
        // command. The agent is given just the path.
        TRY(read_screenshot(screenshot));
        paths.push_back(screenshot.path);
    }
    // Writing the paths as a JSON array keeps one with spaces a single item, as in ["/tmp/a
    // b.png"].
    return kScreenshotPreamble + paths.dump() + "\n\n" + req.prompt;
}

Result<std::vector<std::string>> antigravity_args(const TurnRequest& req, const AccessMode& mode) {
    std::vector<std::string> args = {"--output-format", "stream-json"};
    args.push_back("--print=" + TRY(antigravity_prompt(req)));
    if (mode.antigravity)
        args.insert(args.end(), {"--mode", mode.antigravity});
    else
        args.push_back("--dangerously-skip-permissions");
    if (req.resume) args.insert(args.end(), {"--conversation", *req.resume});
    if (present(req.model)) args.push_back("--model=" + *req.model);
    if (present(req.effort)) args.push_back("--effort=" + *req.effort);
    return args;
}

// Takes no request, so the prompt, model, effort and access level do not appear on Codex's command
// line.
std::vector<std::string> codex_args() {
    std::vector<std::string> args = {"app-server"};
    const char* pipe = std::getenv("BROWSER_USE_ACCESS_PIPE_PATH");
    // Codex's own browser feature stays off unless the desktop's browser pipe is there for it.
    if (!pipe || !*pipe) args.insert(args.end(), {"-c", "features.browser_use=false"});
    return args;
}

std::vector<std::string> mcp_server_args(const std::string& socket_path, bool read_only) {
    std::vector<std::string> args = {std::string(kBrowserMcpFlag), socket_path};
    if (read_only) args.push_back("--read-only");
    return args;
}

}  // namespace

Result<AgentCommand> build_agent_command(const TurnRequest& req) {
    AgentCommand command;
    command.cwd = req.cwd;
    if (req.provider == "superbuild") {
        command.program = kBashPath;
        command.args = {"-e", "-o", "pipefail", "-c", plain_script(req.prompt)};
        return command;
    }
    if (req.provider == "shell") {
        command.program = login_shell();
        command.args = {"-lc", plain_script(req.prompt)};
        return command;
    }
    command.program = TRY(resolve_agent_binary(req.provider, req.binary));
    const AccessMode* mode = access_mode(req.access);
    // This applies to Codex as well, although its arguments do not depend on the mode.
    if (!mode) return fail("Unknown access mode");
    // The binary lookup above has already refused providers outside its table of three, so the
    // last branch can only be codex.
    if (req.provider == "claude")
        command.args = claude_args(req, *mode);
    else if (req.provider == "antigravity")
        command.args = TRY(antigravity_args(req, *mode));
    else
        command.args = codex_args();
    return command;
}

// Claude with browser set gets the page socket even under "plan"; without it, the preview socket
// unless access is "plan". Antigravity ignores the browser flag and can get only the preview
// socket, and plain runs get none.
std::optional<std::string_view> bridge_socket_name(const TurnRequest& req) {
    bool structured = is_structured_provider(req.provider);
    if (req.browser && structured) return kPageSocket;
    if (req.access != "plan" && (structured || req.provider == "antigravity")) return kPreviewSocket;
    return std::nullopt;
}

void add_bridge_to_command(AgentCommand& command, const TurnRequest& req, const std::string& executable,
                           const std::string& socket_path, std::string_view socket_name) {
    bool read_only = req.access == "plan";
    auto server_args = mcp_server_args(socket_path, read_only);
    if (req.provider == "claude") {
        nlohmann::json server = {{"args", server_args}, {"command", executable}, {"type", "stdio"}};
        nlohmann::json config = {{"mcpServers", {{std::string(kBrowserMcpServer), server}}}};
        command.args.insert(command.args.end(), {"--mcp-config", config.dump()});
        // Only page-socket runs under "auto" or "plan" get this list, which names the four tools
        // in full, separated by commas.
        if ((req.access == "auto" || req.access == "plan") && socket_name == kPageSocket) {
            std::string tools;
            for (const char* tool : kReadOnlyBrowserTools) {
                if (!tools.empty()) tools += ',';
                tools += std::string(kBrowserToolPrefix) + tool;
            }
            command.args.insert(command.args.end(), {"--allowedTools", tools});
        }
    } else if (req.provider == "codex") {
        // Codex parses a -c value as TOML, whose strings and arrays are close enough to JSON for
        // dump to supply the quoting of the path and arguments.
        std::string value = "mcp_servers.brindlex_browser={command=" + nlohmann::json(executable).dump() +
                            ",args=" + nlohmann::json(server_args).dump() + "}";
        command.args.insert(command.args.end(), {"-c", value});
    } else if (req.provider == "antigravity") {
        // Antigravity learns of the bridge through its environment, so server_args and its
        // read-only flag go unused here; bridge_socket_name gives it no socket under "plan".
        command.extra_env.emplace_back("BRINDLEX_PREVIEW", executable);
        command.extra_env.emplace_back("BRINDLEX_PREVIEW_SOCKET", socket_path);
    }
}

}  // namespace brindlex
