// Preview planning on temporary project folders as one table, the readiness probe against
// loopback servers, and one real start: vite from the test tools in a temporary project, the
// planned command in a login shell, then preview_ready.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "lib/command.h"
#include "preview/plan.h"
#include "preview/ready.h"
#include "support/child_ends.h"
#include "support/python_server.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;
using brindlex::plan_preview_launch;
using brindlex::test::TempDir;
using brindlex::test::write_file;
using nlohmann::json;
namespace fs = std::filesystem;

// Rows compare failure messages with EXPECT_EQ, so a changed wording in the planner must be
// changed here too.
constexpr const char* kUnsupported = "Unsupported dev script. Use a standard Vite, Next.js, Astro or Nuxt dev script.";
constexpr const char* kNoPackage = "Choose the project folder containing package.json.";

// The script goes through json().dump(), so tabs, a newline or quotes in it arrive escaped and the
// file stays valid JSON. `more` is pasted in raw ahead of "scripts" and has to end with a comma:
// "\"packageManager\":\"yarn\"," with "vite" gives
// {"packageManager":"yarn","scripts":{"dev":"vite"}}.
std::string package(const std::string& dev, const std::string& more = "") {
    return "{" + more + "\"scripts\":{\"dev\":" + json(dev).dump() + "}}";
}

// One row of the table. The planner picks the port, so the expected command is stored as the text
// on either side of it and joined with the actual port during the check. A row that must fail
// leaves command_before_port empty and keeps the expected message in after_port.
struct PlanCase {
    const char* what;
    std::function<void(const TempDir&)> setup;
    // nullptr becomes JSON null and, like an empty object, names no folder; {{"folder", "web"}}
    // becomes the object {"folder":"web"}.
    json arguments;
    std::string command_before_port;  // empty when planning fails
    std::string after_port;           // appended text, or the failure text
    std::string cwd = "";             // relative to the project; "" for the project itself
    std::string script = "";
};

TEST(PreviewPlan, Table) {
    // Turns a list of names and contents into a setup function. The list is captured by value
    // because the returned function runs later, in the loop, after the argument is gone.
    auto files = [](std::vector<std::pair<std::string, std::string>> list) {
        return [list](const TempDir& dir) {
            for (const auto& [name, content] : list) {
                // Parents are created first, so a name like "yarn.lock/x" leaves a folder called
                // yarn.lock, which is how the rows about folders in place of files are made.
                fs::create_directories(fs::path(dir / name).parent_path());
                write_file(dir / name, content);
            }
        };
    };
    std::string exactly_1mib = package("vite");
    // Pads after the opening brace, where JSON allows white space. package("vite") is 26 bytes, so
    // 1048550 spaces bring it to 1048576. The row with one more byte appends a space, which is
    // still valid JSON, so its size alone can be the reason for refusal.
    exactly_1mib.insert(1, std::string(1048576 - exactly_1mib.size(), ' '));
    // npm needs the bare "--" to hand the options on to the script; the expected commands for
    // pnpm, yarn and bun have none.
    std::string npm_vite = "npm run dev -- --host 127.0.0.1 --port ";
    const PlanCase cases[] = {
        {"vite without a lock file", files({{"package.json", package("vite")}}), nullptr, npm_vite, " --strictPort", "",
         "vite"},
        {"vite dev", files({{"package.json", package("vite dev")}}), json::object(), npm_vite, " --strictPort", "",
         "vite dev"},
        {"vite serve", files({{"package.json", package("vite serve")}}), nullptr, npm_vite, " --strictPort", "",
         "vite serve"},
        {"astro", files({{"package.json", package("astro dev")}}), nullptr, "npm run dev -- --host 127.0.0.1 --port ",
         "", "", "astro dev"},
        {"nuxt", files({{"package.json", package("nuxt dev")}}), nullptr, "npm run dev -- --host 127.0.0.1 --port ", "",
         "", "nuxt dev"},
        {"next with pnpm's lock", files({{"package.json", package("next dev")}, {"pnpm-lock.yaml", ""}}), nullptr,
         "pnpm run dev --hostname 127.0.0.1 --port ", "", "", "next dev"},
        {"next --turbo with yarn's lock", files({{"package.json", package("next dev --turbo")}, {"yarn.lock", ""}}),
         nullptr, "yarn dev --hostname 127.0.0.1 --port ", "", "", "next dev --turbo"},
        {"next --turbopack with bun.lockb",
         files({{"package.json", package("next dev --turbopack")}, {"bun.lockb", ""}}), nullptr,
         "bun run dev --hostname 127.0.0.1 --port ", "", "", "next dev --turbopack"},
        {"bun.lock", files({{"package.json", package("vite")}, {"bun.lock", ""}}), nullptr,
         "bun run dev --host 127.0.0.1 --port ", " --strictPort", "", "vite"},
        {"spaces and tabs around the script", files({{"package.json", package(" \tvite  \t")}}), nullptr, npm_vite,
         " --strictPort", "", "vite"},
        {"pnpm named with a version beats yarn's lock",
         files({{"package.json", package("vite", "\"packageManager\":\"pnpm@9.1.0\",")}, {"yarn.lock", ""}}), nullptr,
         "pnpm run dev --host 127.0.0.1 --port ", " --strictPort", "", "vite"},
        {"yarn named", files({{"package.json", package("vite", "\"packageManager\":\"yarn\",")}}), nullptr,
         "yarn dev --host 127.0.0.1 --port ", " --strictPort", "", "vite"},
        {"bun named", files({{"package.json", package("vite", "\"packageManager\":\"bun@1\",")}}), nullptr,
         "bun run dev --host 127.0.0.1 --port ", " --strictPort", "", "vite"},
        {"npm named falls through to the lock files",
         files({{"package.json", package("vite", "\"packageManager\":\"npm@10\",")}, {"yarn.lock", ""}}), nullptr,
         "yarn dev --host 127.0.0.1 --port ", " --strictPort", "", "vite"},
        {"pnpm's lock before yarn's",
         files({{"package.json", package("vite")}, {"yarn.lock", ""}, {"pnpm-lock.yaml", ""}}), nullptr,
         "pnpm run dev --host 127.0.0.1 --port ", " --strictPort", "", "vite"},
        {"a lock file that is a folder is not one", files({{"package.json", package("vite")}, {"yarn.lock/x", ""}}),
         nullptr, npm_vite, " --strictPort", "", "vite"},
        {"a package folder",
         files({{"web/package.json", package("vite")}}),
         {{"folder", "web"}},
         npm_vite,
         " --strictPort",
         "web",
         "vite"},
        {"a nested package folder",
         files({{"apps/site/package.json", package("astro dev")}}),
         {{"folder", "apps/site"}},
         "npm run dev -- --host 127.0.0.1 --port ",
         "",
         "apps/site",
         "astro dev"},
        {"a package.json of exactly 1 MiB", files({{"package.json", exactly_1mib}}), nullptr, npm_vite, " --strictPort",
         "", "vite"},
        {"one byte more", files({{"package.json", exactly_1mib + " "}}), nullptr, "", kNoPackage},
        {"no package.json", files({}), nullptr, "", kNoPackage},
        {"package.json a folder", files({{"package.json/x", ""}}), nullptr, "", kNoPackage},
        {"package.json a link",
         [](const TempDir& dir) {
             // The link's target is a valid package in the same project, so the refusal can come
             // only from package.json being a link.
             write_file(dir / "real.json", package("vite"));
             fs::create_symlink(dir / "real.json", dir / "package.json");
         },
         nullptr, "", kNoPackage},
        {"not JSON", files({{"package.json", "{\"scripts\":"}}), nullptr, "", "Cannot read package.json"},
        {"JSON and more", files({{"package.json", package("vite") + " x"}}), nullptr, "", "Cannot read package.json"},
        {"an array", files({{"package.json", "[1]"}}), nullptr, "", "No dev script in this package."},
        {"no scripts", files({{"package.json", "{}"}}), nullptr, "", "No dev script in this package."},
        {"a dev script that is no text", files({{"package.json", R"({"scripts":{"dev":1}})"}}), nullptr, "",
         "No dev script in this package."},
        {"vite --open", files({{"package.json", package("vite --open")}}), nullptr, "", kUnsupported},
        {"Vite", files({{"package.json", package("Vite")}}), nullptr, "", kUnsupported},
        {"a newline after the script", files({{"package.json", package("  vite\n")}}), nullptr, "", kUnsupported},
        {"a non-breaking space before it", files({{"package.json", package("\xC2\xA0vite")}}), nullptr, "",
         kUnsupported},
        {"a folder that is a link",
         [](const TempDir& dir) {
             // As with the linked package.json, the real folder would plan well by its own name;
             // only the link in the way makes the row fail.
             fs::create_directories(dir / "real");
             write_file(dir / "real/package.json", package("vite"));
             fs::create_directory_symlink(dir / "real", dir / "web");
         },
         {{"folder", "web"}},
         "",
         "Choose a folder, not a symbolic link"},
        {"./web",
         files({{"web/package.json", package("vite")}}),
         {{"folder", "./web"}},
         "",
         "Choose a folder inside this workspace"},
        {"a folder of exactly \".\" is the project",
         files({{"package.json", package("vite")}}),
         {{"folder", "."}},
         npm_vite,
         " --strictPort",
         "",
         "vite"},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so that no lock file or package of one row can change the
        // plan of the next.
        TempDir dir;
        c.setup(dir);
        auto launch = plan_preview_launch(dir.path(), c.arguments);
        // Failing rows stop here with `continue`: there is no launch to look into, and the checks
        // below would dereference it.
        if (c.command_before_port.empty()) {
            EXPECT_FALSE(launch.ok()) << c.what;
            // EXPECT_FALSE does not end the test, so the message is read only when planning did
            // fail.
            if (!launch.ok()) EXPECT_EQ(launch.message(), c.after_port) << c.what;
            continue;
        }
        // An ASSERT, since the lines below use the launch's value; a failure here ends the whole
        // table and later rows do not run.
        ASSERT_TRUE(launch.ok()) << c.what << ": " << launch.message();
        // 1024 is also the lowest port the probe may accept: the readiness tests below expect an
        // immediate false for 1023.
        EXPECT_GE(launch->port, 1024) << c.what;
        EXPECT_LE(launch->port, 65535) << c.what;
        EXPECT_EQ(launch->command, c.command_before_port + std::to_string(launch->port) + c.after_port) << c.what;
        EXPECT_EQ(launch->cwd, c.cwd.empty() ? dir.path() : dir / c.cwd) << c.what;
        EXPECT_EQ(launch->script, c.script) << c.what;
        auto as_json = brindlex::preview_launch_json(*launch);
        // The JSON form is compared as a whole, so an additional or missing key fails as well as a
        // wrong value.
        EXPECT_EQ(
            as_json,
            json({{"cwd", launch->cwd}, {"port", launch->port}, {"command", launch->command}, {"script", c.script}}));
    }
}

// A loopback server that answers every connection with the given bytes (or stays silent).
const char* kAnswerServer = R"(
import socket, sys, threading, time
answer = sys.argv[1].encode().decode('unicode_escape').encode('latin-1')
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(16)
print(s.getsockname()[1], flush=True)
def serve(c):
    c.recv(4096)
    if answer:
        c.sendall(answer)
        c.close()
    else:
        time.sleep(30)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

TEST(PreviewReady, StatusLines) {
    TempDir dir;
    write_file(dir / "answer.py", kAnswerServer);
    struct Case {
        // The backslashes are doubled so that the server receives the escapes as plain text in its
        // argument and turns them into the real bytes itself.
        const char* answer;
        bool ready;
    };
    // Ready means a status from 200 to 399, with 199 and 404 outside it. "2000" starts with three
    // acceptable digits and "+200" would pass a number parser that takes a sign, so both check
    // that the status is read strictly. The last two rows are another protocol's greeting and a
    // reply cut off before the version.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\\r\\nContent-Length: 0\\r\\n\\r\\n", true},
        {"HTTP/1.1 302 Found\\r\\nLocation: /app\\r\\n\\r\\n", true},
        {"HTTP/1.0 399 Odd\\r\\n\\r\\n", true},
        {"HTTP/1.1 404 Not Found\\r\\n\\r\\n", false},
        {"HTTP/1.1 500 Internal Server Error\\r\\n\\r\\n", false},
        {"HTTP/1.1 199 Early\\r\\n\\r\\n", false},
        {"HTTP/1.1 2000 Big\\r\\n\\r\\n", false},
        {"HTTP/1.1 +200 Signed\\r\\n\\r\\n", false},
        {"SSH-2.0-OpenSSH_9.2\\r\\n", false},
        {"HTTP/", false},
    };
    for (const auto& c : cases) {
        brindlex::test::PythonServer server({dir / "answer.py", c.answer});
        // Without a real port the probe would say false, and the rows expecting false would pass
        // without having tested an answer.
        ASSERT_GT(server.port(), 0);
        EXPECT_EQ(brindlex::preview_ready(server.port()), c.ready) << c.answer;
    }
}

TEST(PreviewReady, SilenceRefusalAndLowPorts) {
    TempDir dir;
    write_file(dir / "answer.py", kAnswerServer);
    // An empty argument makes the server read the request and then hold the connection open for 30
    // seconds without a byte.
    brindlex::test::PythonServer silent({dir / "answer.py", ""});
    ASSERT_GT(silent.port(), 0);
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(brindlex::preview_ready(silent.port()));
    auto waited = std::chrono::steady_clock::now() - began;
    // The lower bound shows that the probe waited for an answer instead of giving up on
    // connecting; the upper one that it gives up after about two seconds, long before the server's
    // 30.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 3s);

    // A port nothing listens on: refused at once.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and bind() lets the kernel choose a free one.
    // getsockname() reads it back, and closing the socket without listen() leaves a port that
    // refuses connections.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    began = std::chrono::steady_clock::now();
    EXPECT_FALSE(brindlex::preview_ready(ntohs(address.sin_port)));
    // Well below the two seconds of a silent server, so a refusal must end the probe without
    // waiting out its time.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);

    began = std::chrono::steady_clock::now();
    EXPECT_FALSE(brindlex::preview_ready(80));
    EXPECT_FALSE(brindlex::preview_ready(1023));
    // Both calls together get 50 ms, which leaves no room for waiting on a connection.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 50ms);
}

TEST(PreviewReady, CommandDecodesThePort) {
    const brindlex::CommandSpec* spec = brindlex::test::all_commands().find("preview_ready");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->runs, brindlex::Runs::Task);
    // Calls the command's body directly with {"port": ...}, so argument decoding and the probe are
    // tested together.
    auto run = [&](json port) {
        return spec->body(brindlex::CommandCall{"preview_ready", json{{"port", port}}, "main"});
    };
    // 80 is a valid port number, so the call succeeds and its answer is the JSON text false; a low
    // port is a result, not an argument error.
    auto low = run(80);
    ASSERT_TRUE(low.ok());
    EXPECT_EQ(std::get<brindlex::JsonText>(*low).text, "false");
    // One above the largest port, a negative number, a fraction, and a number written as text:
    // each must be refused while decoding.
    for (json bad : {json(65536), json(-1), json(80.5), json("8080")}) {
        auto refused = run(bad);
        ASSERT_FALSE(refused.ok()) << bad;
        // rfind(text, 0) == 0 means "starts with"; the reason after the prefix is left open.
        EXPECT_EQ(refused.message().rfind("invalid args `port` for command `preview_ready`: ", 0), 0u)
            << refused.message();
    }
}

// A login shell running the planned command in the package folder, in a process group of its
// own; the group is killed when the test is done with it, or when the test process ends first.
class LoginShell {
  public:
    LoginShell(const brindlex::PreviewLaunch& launch) {
        std::string cwd = launch.cwd;
        std::string command = launch.command;
        // Taken before the fork, because getpid() in the child would give the child's own id.
        pid_t test = ::getpid();
        // The parent calls setpgid() as well, so the group exists when the constructor returns,
        // even if the child has not run yet.
        pid_ = ::fork();
        if (pid_ == 0) {
            brindlex::test::lead_group_ending_with_parent(test);
            // The child leaves through _exit() or exec, never by returning into the test, and
            // _exit() skips the exit handlers and buffered output copied from the test process.
            // 126 stands for a folder that could not be entered, 127 for a shell that could not be
            // started.
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::setenv("npm_config_update_notifier", "false", 1);
            ::execl("/bin/bash", "bash", "-lc", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
    }
    ~LoginShell() {
        // After a failed fork pid_ is -1, and kill(-pid_) would then address process 1.
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        // The signal goes to the whole group, so npm and vite under the shell end too. Only the
        // shell is this process's child to collect, and only if wait() has not done so already.
        if (!reaped_) ::waitpid(pid_, nullptr, 0);
    }
    // The exit status when the shell ended within the time.
    std::optional<int> wait(std::chrono::milliseconds at_most) {
        auto until = std::chrono::steady_clock::now() + at_most;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            // With WNOHANG, waitpid() returns 0 while the shell runs and its id once it has ended.
            // A status can be collected only once, so wait() is of no use after it has returned
            // one.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                // WEXITSTATUS has a meaning only after a normal exit; a shell ended by a signal is
                // reported as -1.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        // Still running: nothing is killed here, that is left to the destructor.
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
    // Set once wait() has collected the shell, so that the destructor does not wait for it again.
    bool reaped_ = false;
};

TEST(PreviewStart, ThePlannedCommandStartsViteAndThePortAnswers) {
    std::string vite = std::string(BRINDLEX_SOURCE_DIR) + "/tests/agent-tools/node_modules/.bin/vite";
    if (!fs::exists(vite)) GTEST_SKIP() << "vite is not installed with the test tools";
    TempDir project;
    write_file(project / "package.json", R"({"name":"preview-fixture","private":true,"scripts":{"dev":"vite"}})");
    write_file(project / "index.html", "<!doctype html><title>Preview fixture</title><p>hello</p>\n");
    fs::create_directories(project / "node_modules/.bin");
    // npm puts the project's node_modules/.bin on the script's PATH, so this link is what "vite"
    // finds. It points at the resolved file, and Node loads a program from its real path, so vite
    // finds its own packages beside it without an install in the project.
    fs::create_symlink(fs::canonical(vite), project / "node_modules/.bin/vite");

    auto launch = plan_preview_launch(project.path(), nullptr);
    ASSERT_TRUE(launch.ok()) << launch.message();
    EXPECT_EQ(launch->command,
              "npm run dev -- --host 127.0.0.1 --port " + std::to_string(launch->port) + " --strictPort");
    // Declared after `project`, so it is destroyed first: the servers are killed before their
    // folder is removed.
    LoginShell server(*launch);
    bool ready = false;
    auto until = std::chrono::steady_clock::now() + 60s;
    // The deadline is checked between probes, so the loop can overrun 60 seconds by one pause and
    // one probe.
    while (!ready && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(400ms);  // the interface's polling pace
        ready = brindlex::preview_ready(launch->port);
    }
    ASSERT_TRUE(ready) << "vite never answered on " << launch->port;

    // Its port taken, a second start stops instead of moving to another port.
    LoginShell second(*launch);
    // --strictPort makes vite exit when its port is taken, and npm passes the failure on as the
    // shell's status.
    auto status = second.wait(30s);
    ASSERT_TRUE(status) << "the second vite kept running";
    EXPECT_NE(*status, 0);
    // The first server must still answer, unharmed by the failed second start.
    EXPECT_TRUE(brindlex::preview_ready(launch->port));
}

}  // namespace
