// Starting runs with agent_send: the request checks, the command lines, the bridge, the run
// thread's pumps and its end, with real child processes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "agent/run/agent_run.h"
#include "agent/run/agent_send.h"
#include "agent/run/command_line.h"
#include "agent/run/run_thread.h"
#include "agent/request/turn_checks.h"
#include "browser_mcp/bridge.h"
#include "data/agent/run_events.h"
#include "fs/workspace_rule.h"
#include "lib/command.h"
#include "screenshots/screenshot.h"
#include "support/test_support.h"

namespace brindlex {
namespace {

using nlohmann::json;
using test::EventRecorder;
using test::fixture;
using test::TempDir;
using test::turn_request;

// Takes the same two steps as the command, decode and then start. A request that can't be decoded
// returns its reason before the agents map is looked at, so the tests can tell a reading error
// from a refused run.
Result<void> send(const json& req, const Agents& agents) {
    auto decoded = decode_turn_request(req);
    if (!decoded.ok()) return std::move(decoded).error();
    return start_agent_run(std::move(decoded).value(), agents);
}

// For requests the test expects to be readable. ASSERT macros can't be used in a function that
// returns a value, so a failure is recorded with EXPECT and a default TurnRequest lets the test go
// on to its end.
TurnRequest decoded(const json& req) {
    auto out = decode_turn_request(req);
    EXPECT_TRUE(out.ok()) << out.message();
    return out.ok() ? std::move(out).value() : TurnRequest{};
}

// "brindlex-" and 32 hex digits; test folders are "brindlex-test-...".
bool is_run_folder_name(const std::string& name) {
    // 41 is the 9 characters of the prefix plus 32 digits. The digit search starts at index 9,
    // because the prefix itself has letters outside a to f.
    return name.size() == 41 && name.rfind("brindlex-", 0) == 0 &&
           name.find_first_not_of("0123456789abcdef", 9) == std::string::npos;
}

// Sockets bound in run folders that this process still holds open (a bridge left running).
std::set<std::string> own_run_sockets() {
    // The kernel's table lists bound sockets of other processes too, so a path in it proves
    // nothing about this one. The inode links the two halves: the table gives inode to path, and
    // this process's descriptors give the inodes it holds.
    std::map<std::string, std::string> bound;  // inode -> path
    std::istringstream table(test::read_file("/proc/net/unix"));
    std::string line;
    // The first line of the table holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, path;
        // A socket without a bound path has no last column. The path then stays empty and fails
        // the prefix test.
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
        if (path.rfind("/tmp/brindlex-", 0) == 0) bound[inode] = path;
    }
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor can close between being listed and being read, since other threads are
        // running. The error_code overload gives an empty target instead of throwing, and the next
        // line skips it.
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (target.rfind("socket:[", 0) != 0) continue;
        // The link text has 8 characters before the inode and one bracket after it, hence size
        // minus 9: "socket:[12345]" has 14 characters and gives the 5 from index 8.
        auto it = bound.find(target.substr(8, target.size() - 9));
        if (it != bound.end()) out.insert(it->second);
    }
    return out;
}

// A stopped bridge's thread closes its listening socket once the knock wakes it, a moment after
// the folder is gone.
std::set<std::string> own_run_sockets_after_stop() {
    // Polls every 10 ms for at most 5 seconds and returns whatever is still held. A test compares
    // the result with an empty set, so a socket that stays open shows up by path in the failure.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::set<std::string> held = own_run_sockets();
    while (!held.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        held = own_run_sockets();
    }
    return held;
}

// The 8-byte PNG signature and 64 zero bytes, with no real image chunks. The explicit lengths fix
// the size at 72 bytes. Digests in the tests are taken over exactly these bytes.
std::string png_bytes() { return std::string("\x89PNG\r\n\x1A\n", 8) + std::string(64, '\0'); }

// ---- decoding -------------------------------------------------------------------------------

TEST(AgentSend, UndecodableRequestsFailWithTheReadersReason) {
    test::use_registered_registries();
    const CommandSpec* command = test::all_commands().find("agent_send");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->runs, Runs::MainThread);
    TempDir dir;
    // A complete request that most cases copy and then spoil in one member, so the reason returned
    // can only come from that member.
    json good = turn_request("t", "r", "shell", dir.path(), "true");
    struct Case {
        json req;
        std::string reason;
    } cases[] = {
        {json::object(), "missing field `threadId`"},
        {[&] {
             json r = good;
             r.erase("access");
             return r;
         }(),
         "missing field `access`"},
        {[&] {
             json r = good;
             r["threadId"] = 5;
             return r;
         }(),
         "invalid type: integer `5`, expected a string"},
        {[&] {
             json r = good;
             r["browser"] = "yes";
             return r;
         }(),
         "invalid type: string \"yes\", expected a boolean"},
        {[&] {
             json r = good;
             r["workspace"] = "x";
             return r;
         }(),
         "invalid type: string \"x\", expected struct Focus"},
        {[&] {
             json r = good;
             r["workspace"] = {{"root", "/p"}};
             return r;
         }(),
         "missing field `folder`"},
        {[&] {
             json r = good;
             r["screenshots"] = {{{"path", "/x"}}};
             return r;
         }(),
         "missing field `digest`"},
        {[&] {
             json r = good;
             r["deploymentTargets"] = "api";
             return r;
         }(),
         "invalid type: string \"api\", expected a sequence"},
        {"text", "invalid type: string \"text\", expected struct TurnRequest"},
    };
    for (const auto& c : cases) {
        // The body gets the whole argument object, with the request under "req". That is why the
        // expected message names `req` in front of the reader's own reason.
        auto result = command->body(CommandCall{"agent_send", json{{"req", c.req}}, "main"});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), "invalid args `req` for command `agent_send`: " + c.reason);
    }
    // Optional members given as null read like absent ones.
    json nulls = good;
    for (const char* key : {"workspace", "browser", "deploymentTargets", "screenshots", "model", "resume", "binary"})
        nulls[key] = nullptr;
    auto req = decode_turn_request(nulls);
    ASSERT_TRUE(req.ok()) << req.message();
    // These three are the nulls whose decoded value is looked at. For the other four it is enough
    // that decoding doesn't fail.
    EXPECT_FALSE(req->browser);
    EXPECT_FALSE(req->deployment_targets);
    EXPECT_TRUE(req->screenshots.empty());
}

// ---- checks ---------------------------------------------------------------------------------

TEST(AgentSend, EveryRequestProblemGetsItsTextAndNothingStarts) {
    EventRecorder events;
    TempDir dir;
    std::string project = dir / "p";
    std::filesystem::create_directories(project + "/api");
    std::filesystem::create_directories(project + "/web");
    // The fake agent writes a report to the path in this variable when it runs, as the Claude run
    // test below relies on. If the file is still missing at the end, the fake was not started.
    std::string record = dir / "record";
    test::ScopedEnv record_env("BRINDLEX_TEST_RECORD", record);
    std::string fake = fixture("fake_claude.py");
    std::string image = dir / "shot.png";
    test::write_file(image, png_bytes());
    json shot = {{"path", image}, {"digest", screenshot_digest(png_bytes())}};
    // The file exists but the digest belongs to different bytes, so this reaches the "changed"
    // message and not the "unavailable" one.
    json stale = {{"path", image}, {"digest", screenshot_digest("other bytes")}};

    // Takes the request by value, so each case alters its own copy. Calls can be nested to set two
    // members, as the case with both cwd and workspace does.
    auto with = [&](json base, const char* key, json value) {
        base[key] = std::move(value);
        return base;
    };
    // The fake stands in for the real program, so the cases don't depend on what is installed and
    // the missing-binary message comes up just where a case asks for it.
    json claude = with(turn_request("t", "r", "claude", project, "hi"), "binary", fake);
    json superbuild = turn_request("t", "r", "superbuild", project + "/api", "make deploy");
    json shell = turn_request("t", "r", "shell", project, "ls");
    json agy = with(turn_request("t", "r", "antigravity", project, "hi"), "binary", fixture("fake_agy.sh"));

    struct Case {
        json req;
        std::string text;
    } cases[] = {
        {with(claude, "cwd", dir / "missing"), dir / "missing" + std::string(" is not a folder")},
        {with(claude, "cwd", image), image + " is not a folder"},
        {with(claude, "workspace", {{"root", project}, {"folder", "/api"}}), "Use a workspace-relative folder"},
        {with(claude, "workspace", {{"root", project}, {"folder", "gone"}}),
         "Cannot open gone. No such file or directory (os error 2)"},
        {with(claude, "workspace", {{"root", project}, {"folder", "../p"}}),
         "Cannot open ../p. Choose a folder inside this workspace"},
        {with(with(claude, "cwd", project + "/api"), "workspace", {{"root", project}, {"folder", "api"}}),
         "The working folder has changed. Choose the project again."},
        {with(claude, "deploymentTargets", json::array()), "Invalid Superbuild targets"},
        {with(superbuild, "deploymentTargets", json(std::vector<std::string>(129, "x"))), "Invalid Superbuild targets"},
        {with(superbuild, "deploymentTargets", {"/srv"}), "Invalid deployment folder"},
        {with(superbuild, "deploymentTargets", {"missing"}),
         "Cannot deploy missing. No such file or directory (os error 2)"},
        {with(claude, "screenshots", {shot, shot, shot, shot, shot}), "Attach up to four images to an agent message."},
        {with(shell, "screenshots", {shot}), "Attach up to four images to an agent message."},
        {with(claude, "prompt", " \n\t\xE2\x80\x83 "), "Enter a prompt or command"},
        {with(claude, "provider", "gemini"), "Unknown agent"},
        {with(claude, "binary", dir / "no-such-claude"),
         "Can't run " + dir / "no-such-claude" + ". Check its path in Settings \xE2\x86\x92 Agents."},
        {with(claude, "access", "edit"), "Unknown access mode"},
        {with(agy, "access", "edit"), "Unknown access mode"},
        {with(agy, "screenshots", {stale}), "Screenshot changed. Remove it and attach it again."},
        {with(agy, "screenshots", {with(shot, "path", dir / "gone.png")}), "Screenshot unavailable. Attach it again."},
    };
    for (const auto& c : cases) {
        // A new map for each case, so an entry wrongly left by one can't make the next fail as a
        // busy thread.
        auto agents = new_shared_map<AgentRun>();
        auto result = send(c.req, agents);
        ASSERT_FALSE(result.ok()) << c.req.dump();
        EXPECT_EQ(result.message(), c.text) << c.req.dump();
        EXPECT_TRUE(agents->map.empty());
    }
    // Something that must not happen can't be waited for. The pause gives a wrongly started child
    // time to send an event or write its record before both are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(events.count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(record));
}

// Agents and plain runs treat a focus differently. With folder "api", claude and codex have to
// start in the workspace root, while shell and superbuild have to start in the folder itself.
// Paths are compared after normalising, so a trailing slash or "//./" makes no difference.
TEST(AgentSend, WorkingFolderMustMatchTheFocus) {
    TempDir dir;
    std::string root = dir / "p";
    std::filesystem::create_directories(root + "/api");
    auto check = [&](const char* provider, const std::string& cwd) {
        json req = turn_request("t", "r", provider, cwd, "x");
        req["workspace"] = {{"root", root}, {"folder", "api"}};
        return check_turn_request(decoded(req));
    };
    EXPECT_TRUE(check("superbuild", root + "/api").ok());
    EXPECT_TRUE(check("superbuild", root + "/api/").ok());
    EXPECT_TRUE(check("shell", root + "//./api").ok());
    EXPECT_TRUE(check("claude", root).ok());
    EXPECT_TRUE(check("codex", root + "/").ok());
    EXPECT_FALSE(check("claude", root + "/api").ok());
    EXPECT_FALSE(check("shell", root).ok());

    // The accepted side of the limits refused above. An empty list is fine for superbuild though
    // not for claude, and 128 targets pass where 129 fail. The 128 are all "api", so repeated
    // targets are allowed.
    json empty_targets = turn_request("t", "r", "superbuild", root, "x");
    empty_targets["deploymentTargets"] = json::array();
    EXPECT_TRUE(check_turn_request(decoded(empty_targets)).ok());
    json many = empty_targets;
    many["deploymentTargets"] = std::vector<std::string>(128, "api");
    EXPECT_TRUE(check_turn_request(decoded(many)).ok());

    // Four images pass where five are refused. The path and digest here are made up, so passing
    // also shows that this check doesn't compare the files; a stale or missing image is found in a
    // later step of starting the run.
    json four = turn_request("t", "r", "claude", root, "x");
    four["screenshots"] = std::vector<json>(4, {{"path", "/x.png"}, {"digest", "d"}});
    EXPECT_TRUE(check_turn_request(decoded(four)).ok());
}

TEST(WorkspaceRule, AcceptsRealFoldersStrictlyInsideTheRoot) {
    TempDir dir;
    std::string root = dir / "p";
    std::filesystem::create_directories(root + "/a/b");
    std::filesystem::create_directories(dir / "outside");
    // The link leads to a real folder outside the root. "link/x" has no target there, yet it is
    // expected to fail as a symbolic link and not as a missing folder, so the link has to be
    // noticed before the rest of the path is looked up.
    std::filesystem::create_symlink(dir / "outside", root + "/link");
    // A real folder inside the root that is refused for its name alone, whatever the case of its
    // letters.
    std::filesystem::create_directories(root + "/.GIT/x");
    test::write_file(root + "/file", "");
    // The answer for a path that breaks the rule by its form or its place. "./a" and "a/../a" get
    // it although they lead to a real folder inside, so dot components are refused and not
    // resolved. Doubled or trailing slashes and an absolute path below the root are accepted.
    std::string inside = "Choose a folder inside this workspace";
    struct Case {
        std::string folder;
        std::string failure;  // empty: accepted
    } cases[] = {
        {"a", ""},
        {"a/b", ""},
        {"a//b/", ""},
        {root + "/a", ""},
        {"", inside},
        {".", inside},
        {"./a", inside},
        {"a/../a", inside},
        {"..", inside},
        {root, inside},
        {dir / "outside", inside},
        {"link", "Choose a folder, not a symbolic link"},
        {"link/x", "Choose a folder, not a symbolic link"},
        {".GIT/x", inside},
        {"file", inside},
        {"a\nb", inside},
        {"missing", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        // A folder that is wrongly accepted is compared as the word "accepted", so the mismatch
        // reads clearly and no message is taken from a successful result.
        auto result = resolve_workspace_folder(root, c.folder);
        if (c.failure.empty())
            EXPECT_TRUE(result.ok()) << c.folder << ": " << result.message();
        else
            EXPECT_EQ(result.ok() ? std::string("accepted") : result.message(), c.failure) << c.folder;
    }
    // The whole name has to match, apart from the case of its letters: ".github" only begins like
    // it and stays usable.
    EXPECT_TRUE(is_git_name(".Git"));
    EXPECT_FALSE(is_git_name(".github"));
}

// ---- command lines --------------------------------------------------------------------------

TEST(AgentCommandLine, EachKindGetsItsArguments) {
    TempDir dir;
    std::string fake = fixture("fake_claude.py");
    // Both variables change the arguments, SHELL for shell runs and the pipe path for codex.
    // Fixing them here keeps the expected lists independent of the environment the tests are
    // started from.
    test::ScopedEnv shell("SHELL", std::string("/bin/sh"));
    test::ScopedEnv pipe("BROWSER_USE_ACCESS_PIPE_PATH", std::nullopt);
    // Fills in the fake program when a request names none, so building doesn't need an installed
    // agent. Nothing is started here: the command is built and its arguments are returned.
    auto args_of = [&](json req) {
        if (!req.contains("binary")) req["binary"] = fake;
        auto command = build_agent_command(decoded(req));
        EXPECT_TRUE(command.ok()) << command.message();
        return command.ok() ? command->args : std::vector<std::string>{};
    };
    using Args = std::vector<std::string>;
    // The part shared by all claude commands. The lists are compared whole, so the order of the
    // arguments is fixed by this test as well as their presence.
    const Args claude_head = {"--output-format",
                              "stream-json",
                              "-p",
                              "--verbose",
                              "--include-partial-messages",
                              "--input-format",
                              "stream-json",
                              "--permission-prompt-tool",
                              "stdio"};
    auto claude = [&](std::initializer_list<std::string> tail) {
        Args out = claude_head;
        out.insert(out.end(), tail);
        return out;
    };
    json base = turn_request("t", "r", "claude", dir.path(), "hi");

    EXPECT_EQ(args_of(base), claude({"--permission-mode", "auto"}));
    EXPECT_EQ(args_of([&] {
                  json r = base;
                  r["access"] = "edits";
                  return r;
              }()),
              claude({"--permission-mode", "acceptEdits"}));
    // Full access replaces the --permission-mode pair with a single flag. Model and effort are
    // each joined to their value with "=", unlike the session id below, which is an argument of
    // its own.
    EXPECT_EQ(args_of([&] {
                  json r = base;
                  r["access"] = "full";
                  r["model"] = "opus";
                  r["effort"] = "high";
                  return r;
              }()),
              claude({"--dangerously-skip-permissions", "--model=opus", "--effort=high"}));
    // An empty session id or model adds nothing.
    EXPECT_EQ(args_of([&] {
                  json r = base;
                  r["resume"] = "";
                  r["model"] = "";
                  return r;
              }()),
              claude({"--permission-mode", "auto"}));
    EXPECT_EQ(args_of([&] {
                  json r = base;
                  r["resume"] = "s-1";
                  r["access"] = "plan";
                  return r;
              }()),
              claude({"--permission-mode", "plan", "--resume", "s-1"}));
    // The suggestions pair goes in after the first two arguments, not at the end. The expected
    // list is therefore rebuilt from the head's first pair, the new pair, the rest of the head
    // from index 2, and the access mode.
    Args suggestions = {"--output-format", "stream-json", "--prompt-suggestions", "true"};
    suggestions.insert(suggestions.end(), claude_head.begin() + 2, claude_head.end());
    suggestions.insert(suggestions.end(), {"--permission-mode", "auto"});
    EXPECT_EQ(args_of([&] {
                  json r = base;
                  r["promptSuggestions"] = true;
                  return r;
              }()),
              suggestions);

    // Neither the prompt nor the access mode appears on codex's command line. The one thing that
    // varies is the override that turns browser use off, which is added when the pipe variable is
    // not set.
    json codex = turn_request("t", "r", "codex", dir.path(), "hi", "plan");
    EXPECT_EQ(args_of(codex), (Args{"app-server", "-c", "features.browser_use=false"}));
    {
        test::ScopedEnv set("BROWSER_USE_ACCESS_PIPE_PATH", std::string("/tmp/pipe"));
        EXPECT_EQ(args_of(codex), (Args{"app-server"}));
    }

    // The prompt travels inside the --print argument. An empty session id still adds
    // --conversation with an empty value here, while for claude an empty one adds nothing.
    json agy = turn_request("t", "r", "antigravity", dir.path(), "look", "edits");
    agy["resume"] = "";
    EXPECT_EQ(args_of(agy),
              (Args{"--output-format", "stream-json", "--print=look", "--mode", "accept-edits", "--conversation", ""}));
    // The space in the name shows that the path is quoted inside the prompt text. The list of
    // images comes first, then a blank line, then the user's prompt.
    std::string image = dir / "a b.png";
    test::write_file(image, png_bytes());
    agy["screenshots"] = {{{"path", image}, {"digest", screenshot_digest(png_bytes())}}};
    agy["access"] = "full";
    EXPECT_EQ(args_of(agy)[2],
              "--print=Inspect these attached local image files using your file reader: [\"" + image + "\"]\n\nlook");
    EXPECT_EQ(args_of(agy)[3], "--dangerously-skip-permissions");

    // Plain runs: the script sends its error output into its standard output; access is not read.
    json sh = turn_request("t", "r", "shell", dir.path(), "  ls", "edit");
    auto shell_command = build_agent_command(decoded(sh));
    ASSERT_TRUE(shell_command.ok()) << shell_command.message();
    EXPECT_EQ(shell_command->program, "/bin/sh");
    EXPECT_EQ(shell_command->args, (Args{"-lc", "exec 2>&1\n  ls"}));
    {
        // Without SHELL the fallback is zsh. The command is only built, so this doesn't start it.
        test::ScopedEnv unset("SHELL", std::nullopt);
        EXPECT_EQ(build_agent_command(decoded(sh))->program, "/bin/zsh");
    }
    // Superbuild scripts run in bash whatever SHELL says. With -e and pipefail the script stops at
    // the first failing command, and a failure early in a pipe counts too, so a broken deploy step
    // can't end with status 0.
    json sb = turn_request("t", "r", "superbuild", dir.path(), "make", "edit");
    auto sb_command = build_agent_command(decoded(sb));
    EXPECT_EQ(sb_command->program, "/bin/bash");
    EXPECT_EQ(sb_command->args, (Args{"-e", "-o", "pipefail", "-c", "exec 2>&1\nmake"}));
}

TEST(AgentCommandLine, BridgeSocketAndToolServerArguments) {
    // Gives the socket's name or "none". Claude with the browser on gets "page" even in plan mode;
    // without it, "preview" in auto and nothing in plan. Antigravity gets "preview" in auto and
    // nothing in plan, although its browser flag is set both times. Plain runs get no bridge.
    auto socket_of = [](const char* provider, bool browser, const char* access) {
        json req = turn_request("t", "r", provider, "/", "x", access);
        req["browser"] = browser;
        auto name = bridge_socket_name(decoded(req));
        return name ? std::string(*name) : std::string("none");
    };
    EXPECT_EQ(socket_of("claude", true, "plan"), "page");
    EXPECT_EQ(socket_of("codex", true, "plan"), "page");
    EXPECT_EQ(socket_of("claude", false, "plan"), "none");
    EXPECT_EQ(socket_of("claude", false, "auto"), "preview");
    EXPECT_EQ(socket_of("antigravity", true, "auto"), "preview");
    EXPECT_EQ(socket_of("antigravity", true, "plan"), "none");
    EXPECT_EQ(socket_of("shell", true, "auto"), "none");
    EXPECT_EQ(socket_of("superbuild", true, "full"), "none");

    auto bridged = [](const char* provider, const char* access, std::string_view socket) {
        AgentCommand command;
        json req = turn_request("t", "r", provider, "/", "x", access);
        // The program path has a space and quotes on purpose. It has to be escaped inside claude's
        // JSON and codex's config value, but must arrive unchanged in antigravity's environment.
        add_bridge_to_command(command, decoded(req), "/opt/Brindlex \"app\"", "/tmp/brindlex-x/" + std::string(socket),
                              socket);
        return command;
    };
    std::string tools =
        "mcp__brindlex_browser__read_page,mcp__brindlex_browser__screenshot,mcp__brindlex_browser__diagnostics,"
        "mcp__brindlex_browser__scroll";
    auto plan = bridged("claude", "plan", "page");
    EXPECT_EQ(
        plan.args,
        (std::vector<std::string>{
            "--mcp-config",
            R"({"mcpServers":{"brindlex_browser":{"args":["--brindlex-browser-mcp","/tmp/brindlex-x/page","--read-only"],"command":"/opt/Brindlex \"app\"","type":"stdio"}}})",
            "--allowedTools", tools}));
    // Four arguments are the config pair and the allowed-tools pair; two are the config pair
    // alone. The page tools are allowed in advance in plan and auto, but not in edits, and not for
    // the preview socket.
    EXPECT_EQ(bridged("claude", "auto", "page").args.size(), 4u);
    EXPECT_EQ(bridged("claude", "edits", "page").args.size(), 2u);
    EXPECT_EQ(bridged("claude", "auto", "preview").args.size(), 2u);
    EXPECT_EQ(
        bridged("codex", "plan", "page").args,
        (std::vector<std::string>{
            "-c",
            R"(mcp_servers.brindlex_browser={command="/opt/Brindlex \"app\"",args=["--brindlex-browser-mcp","/tmp/brindlex-x/page","--read-only"]})"}));
    // Antigravity is given no tool server. It learns the program and the socket from two
    // environment variables, and its arguments stay as they were.
    auto agy = bridged("antigravity", "auto", "preview");
    EXPECT_TRUE(agy.args.empty());
    EXPECT_EQ(agy.extra_env, (std::vector<std::pair<std::string, std::string>>{
                                 {"BRINDLEX_PREVIEW", "/opt/Brindlex \"app\""},
                                 {"BRINDLEX_PREVIEW_SOCKET", "/tmp/brindlex-x/preview"}}));
}

// ---- runs -----------------------------------------------------------------------------------

struct RunFixture : ::testing::Test {
    // Each test gets a new fixture, so thread ids and run ids can be used again in another test
    // without meeting an old entry or old events.
    EventRecorder events;
    TempDir dir;
    Agents agents = new_shared_map<AgentRun>();

    // Starts a run and blocks until its exit event. The thread id is made from the run id, so two
    // runs in one test don't collide in the busy check. On a failure it returns an empty event,
    // and the test goes on with the failure recorded.
    test::CapturedEvent run(const std::string& run_id, const std::string& script, const char* provider = "superbuild") {
        auto started = send(turn_request("thread-" + run_id, run_id, provider, dir.path(), script), agents);
        EXPECT_TRUE(started.ok()) << started.message();
        auto exit = events.wait_exit(run_id);
        EXPECT_TRUE(exit.has_value()) << "no agent://exit for " << run_id;
        return exit.value_or(test::CapturedEvent{});
    }
};

TEST_F(RunFixture, PlainRunStreamsItsOutputAndEndsWithItsStatus) {
    auto exit = run("r1", "printf 'one\\n'; echo to-stderr >&2; exit 3");
    // The payload is compared as text, which also fixes the order of its members. Its stderr is
    // empty because the script's error output was joined to its standard output.
    EXPECT_EQ(exit.payload, R"({"threadId":"thread-r1","runId":"r1","code":3,"stderr":""})");
    EXPECT_EQ(events.output("r1"), "one\nto-stderr\n");
    auto all = events.of_run("r1");
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all.front().payload.rfind(R"({"threadId":"thread-r1","runId":"r1","line":)", 0), 0u);
    EXPECT_EQ(all.back().name, "agent://exit");
    // Checked without waiting, so the entry has to be removed before the exit event goes out.
    EXPECT_TRUE(agents->map.empty());
}

TEST_F(RunFixture, ASignalGivesNoCode) {
    // $$ is the script's own bash, so the run's direct child dies by a signal. Such a process has
    // no exit status, and code must be null, not a made-up number.
    auto exit = run("r1", "kill -KILL $$");
    EXPECT_TRUE(exit.value["code"].is_null());
}

TEST_F(RunFixture, OutputIsCappedAt128KiBWithANotice) {
    // 131072 is 128 times 1024. Output of exactly that size is complete and gets no notice.
    run("exact", "head -c 131072 /dev/zero | tr '\\0' a");
    EXPECT_EQ(events.output("exact"), std::string(131072, 'a'));

    // One byte too many is enough: the last "a" and the later "more" are dropped, and the notice
    // comes as a separate last event. The remaining events must add up to the full budget, none of
    // them above 8192 bytes.
    run("over", "head -c 131073 /dev/zero | tr '\\0' a; echo more");
    auto lines = events.lines("over");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "\n[Output capped at 128 KB]");
    lines.pop_back();
    std::string out;
    for (const auto& l : lines) {
        EXPECT_LE(l.size(), 8192u);
        out += l;
    }
    EXPECT_EQ(out, std::string(131072, 'a'));
}

TEST_F(RunFixture, MultiByteCharactersArriveWhole) {
    // The euro sign's three bytes in two writes, with a pause so that they are two reads.
    run("split", "printf 'x\\342\\202'; sleep 0.3; printf '\\254y'");
    auto lines = events.lines("split");
    // The first read ends in the middle of a character. Its "x" is sent at once, the two loose
    // bytes are held back, and the next read completes them before "y".
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "x");
    EXPECT_EQ(lines[1], "\xE2\x82\xACy");

    // A character cut by the budget comes out as one replacement character in the last chunk.
    run("cut", "head -c 131071 /dev/zero | tr '\\0' a; printf '\\342\\202\\254'");
    auto cut = events.lines("cut");
    ASSERT_GE(cut.size(), 2u);
    EXPECT_EQ(cut.back(), "\n[Output capped at 128 KB]");
    std::string all;
    for (std::size_t i = 0; i + 1 < cut.size(); ++i) all += cut[i];
    // After 131071 letters the budget has room for one of the three bytes. That lone byte becomes
    // U+FFFD, itself three bytes long, so 131074 bytes come out: the budget counts what is read,
    // not what is sent.
    EXPECT_EQ(all, std::string(131071, 'a') + "\xEF\xBF\xBD");
}

TEST_F(RunFixture, ShellRunsUseTheLoginShellWithErrorsInTheOutput) {
    test::ScopedEnv shell("SHELL", std::string("/bin/sh"));
    auto exit = run("sh", "  echo \"$0\"; echo oops >&2", "shell");
    EXPECT_EQ(exit.value["code"], 0);
    EXPECT_EQ(exit.value["stderr"], "");
    // Searched for and not compared whole, because a login shell reads profile files that may
    // print something of their own.
    EXPECT_NE(events.output("sh").find("oops\n"), std::string::npos);
    EXPECT_NE(events.output("sh").find("sh\n"), std::string::npos);
}

TEST_F(RunFixture, AProgramThatCannotStartLeavesNothing) {
    test::ScopedEnv shell("SHELL", std::string("/nonexistent/zsh"));
    // The failure is returned by the call itself, not by an exit event. The map must be empty
    // afterwards, or the thread would count as busy with a run that doesn't exist.
    auto result = send(turn_request("t", "r", "shell", dir.path(), "ls"), agents);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Could not start /nonexistent/zsh. No such file or directory (os error 2)");
    EXPECT_TRUE(agents->map.empty());
}

TEST_F(RunFixture, AntigravityRunsEmitTrimmedLinesAndGetThePreviewBridge) {
    json req = turn_request("t-agy", "agy", "antigravity", dir.path(), "make it so");
    req["binary"] = fixture("fake_agy.sh");
    ASSERT_TRUE(send(req, agents).ok());
    auto exit = events.wait_exit("agy");
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->value["code"], 0);
    // The fake prints one line for each of its five arguments, then the preview program, the
    // socket, whether the socket exists, and a last line without a line feed. That makes nine, and
    // the unfinished last one must not be lost.
    auto lines = events.lines("agy");
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "arg:--output-format");
    EXPECT_EQ(lines[1], "arg:stream-json");
    EXPECT_EQ(lines[2], "arg:--print=make it so");
    EXPECT_EQ(lines[3], "arg:--mode");
    EXPECT_EQ(lines[4], "arg:auto");
    EXPECT_EQ(lines[5].rfind("preview:/", 0), 0u);
    std::string socket = lines[6].substr(std::string("socket:").size());
    EXPECT_EQ(socket.rfind("/tmp/brindlex-", 0), 0u);
    EXPECT_EQ(socket.substr(socket.size() - 8), "/preview");
    EXPECT_EQ(lines[7], "socket-exists");
    EXPECT_EQ(lines.back(), "last line without a line feed");
    EXPECT_EQ(lines.size(), 9u);
    // The run folder went with the run.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(socket).parent_path()));
}

TEST_F(RunFixture, ClaudeRunsStartWithTheirBridgeAndAPeerThatNeverAnswersFails) {
    std::string record = dir / "record.json";
    test::ScopedEnv record_env("BRINDLEX_TEST_RECORD", record);
    // Plan mode with the browser on selects the "page" socket and a read-only bridge, which the
    // checks on the report below depend on.
    json req = turn_request("t-claude", "c1", "claude", dir.path(), "hi", "plan");
    req["browser"] = true;
    req["binary"] = fixture("fake_claude.py");
    ASSERT_TRUE(send(req, agents).ok());
    {
        // The map is shared with the run, which removes its own entry at the end, so it is read
        // under its lock. A pid below 2 would be dangerous to signal as a group: kill with 0
        // reaches the caller's own group and with -1 nearly every process.
        std::lock_guard guard(agents->lock);
        ASSERT_EQ(agents->map.count("t-claude"), 1u);
        EXPECT_TRUE(agents->map["t-claude"].inbox.has_value());
        EXPECT_GE(agents->map["t-claude"].pid, 2);
    }
    auto exit = events.wait_exit("c1");
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->payload,
              R"({"threadId":"t-claude","runId":"c1","code":1,"stderr":"Claude Code closed before sending a result"})");

    json report = json::parse(test::read_file(record));
    auto args = report["args"].get<std::vector<std::string>>();
    ASSERT_GE(args.size(), 2u);
    auto at = std::find(args.begin(), args.end(), "--mcp-config");
    ASSERT_NE(at, args.end());
    json config = json::parse(*(at + 1));
    json server = config["mcpServers"]["brindlex_browser"];
    // The tool server is this same executable, started again with a special first argument, so the
    // path must be the resolved one of the running process.
    EXPECT_EQ(server["command"], std::filesystem::canonical("/proc/self/exe").string());
    // The folder name is random, so the socket is taken from the arguments and then used to check
    // the entries on both sides of it.
    std::string socket = server["args"][1];
    EXPECT_EQ(server["args"], json({"--brindlex-browser-mcp", socket, "--read-only"}));
    EXPECT_EQ(args.back(),
              "mcp__brindlex_browser__read_page,mcp__brindlex_browser__screenshot,"
              "mcp__brindlex_browser__diagnostics,mcp__brindlex_browser__scroll");
    EXPECT_EQ(report["socket_is_socket"], true);
    EXPECT_EQ(report["folder_mode"], "0o700");
    // The bridge knows the run is read-only.
    EXPECT_EQ(report["bridge_answer"],
              "{\"content\":[{\"text\":\"Unsupported browser action or read-only turn.\",\"type\":\"text\"}],"
              "\"isError\":true}\n");
    EXPECT_EQ(report["NO_COLOR"], "1");
    EXPECT_EQ(report["FORCE_COLOR"], "0");
    // The child leads its own process group, so a signal to the negative pid also reaches the
    // processes it starts.
    EXPECT_EQ(report["pgid_is_pid"], true);
    EXPECT_EQ(report["cwd"], std::filesystem::canonical(dir.path()).string());
    std::string name = std::filesystem::path(socket).parent_path().filename();
    ASSERT_EQ(name.size(), 9u + 32u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 9), std::string::npos);
    // The version is the 13th hex digit of a UUID. The name has no hyphens in it, so that is index
    // 12 after the 9 characters of the prefix.
    EXPECT_EQ(name[9 + 12], '4');  // UUID version 4
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(socket).parent_path()));
    EXPECT_TRUE(agents->map.empty());
}

TEST_F(RunFixture, ASecondRunInTheThreadIsRefusedAndLeavesNothing) {
    // Keeps the thread busy for the rest of the test, which kills it near the end and doesn't wait
    // out the 30 seconds.
    ASSERT_TRUE(send(turn_request("busy", "first", "superbuild", dir.path(), "sleep 30"), agents).ok());
    std::string record = dir / "record.json";
    test::ScopedEnv record_env("BRINDLEX_TEST_RECORD", record);
    json second = turn_request("busy", "second", "claude", dir.path(), "hi", "auto");  // would get a bridge
    second["binary"] = fixture("fake_claude.py");

    // The watch has to exist before the call, because the folder is made and removed within it.
    // The kernel queues both events for reading afterwards, and the non-blocking descriptor ends
    // the loop once the queue is empty.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, "/tmp", IN_CREATE | IN_DELETE | IN_ONLYDIR), 0);
    auto result = send(second, agents);
    std::set<std::string> created, deleted;
    char buffer[8192];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
        // One read can return several records of different length. Each is a header followed by
        // len bytes of name padded with zeros, so the step forward must add both.
        for (char* p = buffer; p < buffer + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            std::string name = e->len ? e->name : "";
            if (is_run_folder_name(name)) (e->mask & IN_CREATE ? created : deleted).insert(name);
            p += sizeof(inotify_event) + e->len;
        }
    }
    close(watch);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "This thread already has a running command or agent");
    // The bridge was made and removed again (other test processes may make folders meanwhile).
    std::set<std::string> made_and_removed;
    // Only a name that was both created and deleted counts, since /tmp is shared and a folder seen
    // just once may belong to someone else.
    for (const auto& name : created)
        if (deleted.count(name)) made_and_removed.insert(name);
    EXPECT_FALSE(made_and_removed.empty());
    for (const auto& name : made_and_removed) EXPECT_FALSE(std::filesystem::exists("/tmp/" + name));
    EXPECT_EQ(own_run_sockets_after_stop(), std::set<std::string>{});
    {
        // The empty set above would also come from a check that finds nothing at all. This opens a
        // bridge on purpose and expects exactly its socket.
        auto live = open_run_bridge("preview");  // the check sees a bridge that is still there
        ASSERT_TRUE(live.ok());
        EXPECT_EQ(own_run_sockets(), std::set<std::string>{live->bridge.socket_path()});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(record));  // no child was started
    EXPECT_TRUE(events.of_run("second").empty());
    {
        std::lock_guard guard(agents->lock);
        ASSERT_EQ(agents->map.count("busy"), 1u);
        // The refused run must not have replaced the entry of the first one. Its pid is then used,
        // still under the lock, to end the whole group, the script's shell together with its
        // sleep.
        EXPECT_EQ(agents->map["busy"].run_id, "first");
        ::kill(-agents->map["busy"].pid, SIGKILL);
    }
    ASSERT_TRUE(events.wait_exit("first"));
    // Once the run has ended the thread takes a new one at once.
    ASSERT_TRUE(send(turn_request("busy", "third", "superbuild", dir.path(), "echo again"), agents).ok());
    ASSERT_TRUE(events.wait_exit("third"));
    EXPECT_EQ(events.output("third"), "again\n");
}

TEST(AgentRunEnd, StderrAfterADriverFailure) {
    // A default Result is a success, and then the child's error output passes unchanged, spaces
    // included. When the agent closed early, its trimmed error output is added below the message,
    // or nothing if it is blank. The timeout message stands alone and the output is dropped.
    Result<void> ok;
    Result<void> closed = fail("Claude Code closed before sending a result");
    Result<void> other = fail("Timed out starting Claude Code. Check the CLI in Settings.");
    EXPECT_EQ(exit_stderr(ok, "  tail \n"), "  tail \n");
    EXPECT_EQ(exit_stderr(closed, "word\n"), "Claude Code closed before sending a result\nword");
    EXPECT_EQ(exit_stderr(closed, " \n\t"), "Claude Code closed before sending a result");
    EXPECT_EQ(exit_stderr(other, "word\n"), "Timed out starting Claude Code. Check the CLI in Settings.");
}

}  // namespace
}  // namespace brindlex
