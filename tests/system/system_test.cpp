// System commands against real parts: desktop entries in temporary XDG folders, fake
// applications that record how they were started, a session bus with a fake file manager, and
// fake agent tools (scripts) for the tool checks.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "lib/command.h"
#include "probe/tool_probe.h"
#include "support/test_support.h"
#include "util/utf8.h"

namespace fs = std::filesystem;
using brindlex::test::expect_tool_processes_gone;
using brindlex::test::path_before_system;
using brindlex::test::read_file;
using brindlex::test::ScopedEnv;
using brindlex::test::TempDir;
using brindlex::test::write_file;
using brindlex::test::write_script;
using ::testing::HasSubstr;

namespace {

// Root of the desktop fixtures: the home, system and config folders stand in for the XDG folders,
// and the bus configuration lies beside them.
const std::string kApps = std::string(BRINDLEX_TEST_DATA) + "/apps";

// The reply of a command as the interface would see it: its JSON text, or "ERR:" and the text.
std::string call(const std::string& name, nlohmann::json payload, const std::string& window = "main") {
    // An unknown name becomes an ordinary error text, so a mistyped command fails the comparison
    // instead of dereferencing null.
    const auto* spec = brindlex::test::all_commands().find(name);
    if (!spec) return "ERR:no such command";
    auto result = spec->body(brindlex::CommandCall{name, std::move(payload), window});
    if (!result.ok()) return "ERR:" + result.message();
    // The text is raw JSON: a string reply keeps its quotes, and the opening commands reply "null"
    // on success. std::get throws if the reply holds another alternative than JsonText.
    return std::get<brindlex::JsonText>(*result).text;
}

// One fake application program for every desktop entry: it appends its name, working folder
// and arguments to $BRINDLEX_TEST_LOG/<name>.log.
void install_fake_apps(const std::string& bin) {
    // The record is written under a .tmp name and then renamed, so wait_for_log() cannot read half
    // of it. The rename replaces an earlier log, so the file describes the latest start. basename
    // and mv are separate programs, which is why PATH must also reach the system folders.
    const char* script =
        "name=$(basename \"$0\")\n"
        "{ echo \"cwd=$(pwd)\"; for a in \"$@\"; do echo \"arg=$a\"; done; } >> \"$BRINDLEX_TEST_LOG/$name.log.tmp\"\n"
        "mv \"$BRINDLEX_TEST_LOG/$name.log.tmp\" \"$BRINDLEX_TEST_LOG/$name.log\"\n";
    for (const char* name :
         {"brindlex-test-editor", "brindlex-test-terminal", "brindlex-test-browser", "brindlex-test-files"})
        write_script(bin + "/" + name, script);
}

// Launched applications start detached, so their record appears a moment later.
std::string wait_for_log(const std::string& path) {
    // 250 rounds of 20 ms give a started program about five seconds to leave its record; the loop
    // ends as soon as the file exists.
    for (int i = 0; i < 250 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A missing log turns into a readable text, so the caller's substring check fails with a clear
    // message instead of an exception.
    return fs::exists(path) ? read_file(path) : "(nothing was started)";
}

// The link /proc/self/exe leads to the running test binary, which the session bus test starts a
// second time.
std::string self_executable() { return fs::canonical("/proc/self/exe").string(); }

// The environment the opening tests run in: the fixture's desktop entries and default
// applications, the fake application programs first on PATH.
struct DesktopFixture {
    // Declared first because bin and log are built from it; members are initialized in declaration
    // order.
    TempDir dir;
    std::string bin = dir / "bin";
    std::string log = dir / "log";
    DesktopFixture() {
        install_fake_apps(bin);
        // The scripts redirect into this folder without creating it, and fs::is_empty() would
        // throw if it were missing.
        fs::create_directories(log);
    }
    // Returns the variables without applying them: tests in this process wrap each one in a
    // ScopedEnv, while the session bus test hands the map to its child.
    std::map<std::string, std::string> env() const {
        return {{"XDG_DATA_HOME", kApps + "/home"},
                {"XDG_DATA_DIRS", kApps + "/system"},
                {"XDG_CONFIG_HOME", kApps + "/config"},
                {"PATH", path_before_system(bin)},
                {"BRINDLEX_TEST_LOG", log}};
    }
};

}  // namespace

TEST(SystemText, FirstCharsCountsCharactersNotBytes) {
    // Two characters are three bytes here: "h" takes one and the accented letter two, so a cut by
    // bytes would split the letter.
    EXPECT_EQ(brindlex::first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
    EXPECT_EQ(brindlex::first_chars("\xF0\x9F\x94\x91x", 1), "\xF0\x9F\x94\x91");
    // A limit beyond the length returns the text unchanged.
    EXPECT_EQ(brindlex::first_chars("ab", 5), "ab");
    EXPECT_EQ(brindlex::first_chars("", 3), "");
}

TEST(SystemOpen, OnlyWebLinksAreOpened) {
    for (const char* url :
         {"HTTPS://example.com", "Http://example.com", "mailto:someone@example.com", "ftp://example.com",
          "file:///etc/passwd", "example.com", "/relative/link", "", "https:/x"}) {
        EXPECT_EQ(call("open_url", {{"url", url}}), "ERR:Only web links can be opened") << url;
    }
    EXPECT_THAT(call("open_url", nlohmann::json::object()), HasSubstr("missing required key url"));
}

TEST(SystemOpen, OpenWithRefusesWhatIsNotAnAppId) {
    DesktopFixture fixture;
    // The overrides must last until the test ends, so they live in a vector of the test's scope.
    // Holding them by pointer keeps the objects in place when the vector grows.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [k, v] : fixture.env()) env.push_back(std::make_unique<ScopedEnv>(k, v));
    // Names and paths that `open -a` would take on macOS are not programs we may start here.
    for (const char* app : {"Terminal", "iTerm", "/usr/bin/xterm", "brindlex-test-editor", "VSCODE", ""}) {
        EXPECT_EQ(call("open_with", {{"app", app}, {"path", "/tmp"}}), std::string("ERR:Unknown application: ") + app);
    }
    // Known ids that are not installed: masked by a Hidden entry, TryExec missing, macOS only.
    EXPECT_EQ(call("open_with", {{"app", "zed"}, {"path", "/tmp"}}), "ERR:Zed is not installed");
    EXPECT_EQ(call("open_with", {{"app", "cursor"}, {"path", "/tmp"}}), "ERR:Cursor is not installed");
    EXPECT_EQ(call("open_with", {{"app", "xcode"}, {"path", "/tmp"}}), "ERR:Xcode is not installed");
    // Applications start detached, so an unwanted start would show up late; the pause gives it
    // time to leave a trace.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The whole folder is checked, so even an unfinished .tmp record of any fake application fails
    // the test.
    EXPECT_TRUE(fs::is_empty(fixture.log));
}

TEST(SystemApps, ListsOnlyInstalledEntriesInTableOrder) {
    DesktopFixture fixture;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [k, v] : fixture.env()) env.push_back(std::make_unique<ScopedEnv>(k, v));
    // vscode from the system folder; zed masked by the user's Hidden copy; cursor's TryExec is
    // missing; ghostty from the user folder; terminal from the system folder.
    EXPECT_EQ(call("list_apps", nlohmann::json::object()),
              R"([[{"id":"vscode","name":"Visual Studio Code"}],[{"id":"ghostty","name":"Ghostty"},)"
              R"({"id":"terminal","name":"Terminal"}]])");

    // Without the programs the entries name, nothing counts as installed.
    ScopedEnv path("PATH", "/nonexistent");
    // The entries are still found, but their programs are not. Both groups stay in the reply as
    // empty arrays, editors first and terminals second.
    EXPECT_EQ(call("list_apps", nlohmann::json::object()), "[[],[]]");
    // Where no terminal app exists, opening "the" terminal says so without the Mac app's name.
    EXPECT_EQ(call("open_with", {{"app", "terminal"}, {"path", "/tmp"}}), "ERR:No terminal app found");
    // A named terminal is still reported by its own name; the general message belongs to the id
    // "terminal".
    EXPECT_EQ(call("open_with", {{"app", "ghostty"}, {"path", "/tmp"}}), "ERR:Ghostty is not installed");
}

TEST(SystemApps, RelativeXdgFoldersDoNotCount) {
    DesktopFixture fixture;
    ScopedEnv path("PATH", path_before_system(fixture.bin));
    // With the relative XDG_DATA_HOME ignored, the standard default is .local/share under HOME.
    // Pointing HOME at the temporary folder keeps the real user's entries out of the list.
    ScopedEnv home("HOME", fixture.dir.path());
    // Read from the fixture folder, "home" would mask zed and add ghostty.
    ScopedEnv data_home("XDG_DATA_HOME", "home");
    // One relative and one absolute entry show that the relative one is dropped alone and the rest
    // of the list still counts.
    ScopedEnv data_dirs("XDG_DATA_DIRS", "home:" + kApps + "/system");
    auto before = fs::current_path();
    fs::current_path(kApps);  // the relative names would resolve here if they were used
    std::string reply = call("list_apps", nlohmann::json::object());
    // The working folder belongs to the whole process, so it is put back before the reply is
    // checked.
    fs::current_path(before);
    // Zed appears because the Hidden copy under "home" was not read, and Ghostty is absent because
    // its entry exists just there.
    EXPECT_EQ(reply, R"([[{"id":"vscode","name":"Visual Studio Code"},{"id":"zed","name":"Zed"}],)"
                     R"([{"id":"terminal","name":"Terminal"}]])");
}

TEST(SystemOpen, OpenWithStartsTheEditorWithThePathAndTheTerminalInItsFolder) {
    DesktopFixture fixture;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [k, v] : fixture.env()) env.push_back(std::make_unique<ScopedEnv>(k, v));
    // The space shows that the path reaches the program as a single argument.
    std::string project = fixture.dir / "my project";
    std::string file = project + "/-rf notes.txt";  // looks like an option, must stay a path
    write_file(file, "x");

    EXPECT_EQ(call("open_with", {{"app", "vscode"}, {"path", file}}), "null");
    // The newline in the expected text closes the match, so a longer or cut path would not pass.
    EXPECT_THAT(wait_for_log(fixture.log + "/brindlex-test-editor.log"), HasSubstr("arg=" + file + "\n"));

    // Given a file, the terminal starts in the folder that holds it and gets no arguments.
    EXPECT_EQ(call("open_with", {{"app", "ghostty"}, {"path", file}}), "null");
    std::string terminal = wait_for_log(fixture.log + "/brindlex-test-terminal.log");
    EXPECT_THAT(terminal, HasSubstr("cwd=" + project + "\n"));
    EXPECT_THAT(terminal, ::testing::Not(HasSubstr("arg=")));

    // Without this, the next wait_for_log() would return at once with the record of the previous
    // start.
    fs::remove(fixture.log + "/brindlex-test-terminal.log");
    EXPECT_EQ(call("open_with", {{"app", "terminal"}, {"path", project}}), "null");
    EXPECT_THAT(wait_for_log(fixture.log + "/brindlex-test-terminal.log"), HasSubstr("cwd=" + project + "\n"));

    // For a path that does not exist the folder above it is used, so the message names "gone" and
    // not "gone/file".
    EXPECT_EQ(call("open_with", {{"app", "terminal"}, {"path", fixture.dir / "gone/file"}}),
              "ERR:The folder " + fixture.dir / "gone" + " does not exist");
}

TEST(SystemHome, HomeDirFollowsHomeAndRepairsBytes) {
    {
        ScopedEnv home("HOME", "/srv/some one");
        EXPECT_EQ(call("home_dir", nlohmann::json::object()), "\"/srv/some one\"");
    }
    {
        // A lone 0xE9 is not valid UTF-8 and could not go into JSON text; it comes back as U+FFFD,
        // the bytes EF BF BD.
        ScopedEnv home("HOME", "/srv/caf\xE9");
        EXPECT_EQ(call("home_dir", nlohmann::json::object()), "\"/srv/caf\xEF\xBF\xBD\"");
    }
    {
        ScopedEnv home("HOME", "");  // falls back to the account database
        std::string reply = call("home_dir", nlohmann::json::object());
        EXPECT_EQ(reply.front(), '"');
        // The account's folder differs between machines, so the test checks just that the reply is
        // a JSON string and not an empty one.
        EXPECT_NE(reply, "\"\"");
    }
}

// Opening with default applications and revealing: GIO reads the XDG folders once per process,
// so these run in a child of their own under a private session bus.
TEST(SystemOpen, DefaultApplicationsAndRevealUnderASessionBus) {
    for (const char* tool : {"/usr/bin/dbus-run-session"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is missing: run scripts/install.sh (package dbus)";
    DesktopFixture fixture;
    auto env = fixture.env();
    // The variable both unlocks the SystemOpenChild tests, which skip themselves without it, and
    // tells them which folder to write in.
    env["BRINDLEX_SYSTEM_CHILD"] = fixture.dir.path();
    // Starts this same binary under a private bus, with a filter that selects the child tests
    // alone.
    auto child =
        brindlex::test::run_process({"/usr/bin/dbus-run-session", "--config-file=" + kApps + "/session-bus.conf", "--",
                                     self_executable(), "--gtest_filter=SystemOpenChild.*"},
                                    std::nullopt, env);
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    // The exit status is not enough: a filter that matches nothing, or tests that skip themselves,
    // would also end with 0. The count has to follow the number of SystemOpenChild tests.
    EXPECT_THAT(child.out, HasSubstr("[  PASSED  ] 4 tests"));
}

namespace {

// A file manager on the session bus that records what it was asked to show.
class FakeFileManager {
  public:
    // Returns once serve() has reported success or failure, or after ten seconds. A timeout leaves
    // the state at Starting, so ready() is false in that case too.
    FakeFileManager() {
        // The thread starts in the body, when the mutex, the condition and the state that serve()
        // uses are already constructed.
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return state_ != State::Starting; });
    }
    // Quitting the loop lets serve() leave g_main_loop_run() and clean up. The join has to finish
    // before the members are destroyed, because the thread works on them.
    ~FakeFileManager() {
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
    bool ready() {
        std::lock_guard lock(mutex_);
        return state_ == State::Ready;
    }
    // Returns a copy made under the lock, so the caller can compare it while the service thread
    // goes on.
    std::vector<std::string> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

  private:
    enum class State { Starting, Ready, Failed };

    // Body of the service thread: it connects to the bus, offers ShowItems, takes the file
    // manager's name, reports the outcome and then handles calls until the destructor quits the
    // loop.
    void serve() {
        GMainContext* context = g_main_context_new();
        // GDBus delivers method calls to the context that is thread-default when the object is
        // registered, so this push must come before the registration.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // A connection of its own, not the process-wide shared one, keeps the fake apart from
        // other bus users in this process and allows it to be closed at the end.
        GDBusConnection* bus =
            address ? g_dbus_connection_new_for_address_sync(
                          address,
                          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                          nullptr, nullptr, nullptr)
                    : nullptr;
        g_free(address);
        // The two arguments, a string array and a string, must agree with the "(as&s)" pattern
        // that the handler unpacks.
        static const char* xml =
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
            "</method></interface></node>";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        // GDBus takes plain C function pointers, so the lambda captures nothing and gets the
        // object through the user data pointer passed at registration.
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer self) {
                auto* manager = static_cast<FakeFileManager*>(self);
                GVariantIter* uris = nullptr;
                const gchar* startup = nullptr;
                // The pattern allocates an iterator, which has to be freed below, while the &
                // borrows the string from the parameters, so it must not be freed.
                g_variant_get(parameters, "(as&s)", &uris, &startup);
                const gchar* uri = nullptr;
                {
                    std::lock_guard lock(manager->mutex_);
                    while (g_variant_iter_next(uris, "&s", &uri)) manager->shown_.push_back(uri);
                }
                g_variant_iter_free(uris);
                // The reply goes out after the URIs are stored, so a caller that waits for it
                // finds them in shown().
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr,
            nullptr,
            {}};
        // The object is registered before the name is requested, so no call sent to that name can
        // arrive while the method is still absent. An id of 0 means that the registration failed.
        bool ok = bus && g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                           &vtable, this, nullptr, nullptr) > 0;
        GVariant* owned = ok ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                           "org.freedesktop.DBus", "RequestName",
                                                           g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                           nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
                             : nullptr;
        {
            // The state changes under the lock and the notification follows, so the waiting
            // constructor cannot miss it.
            std::lock_guard lock(mutex_);
            state_ = owned ? State::Ready : State::Failed;
        }
        changed_.notify_all();
        if (owned) {
            g_variant_unref(owned);
            // Blocks here for the life of the fake; without the name there is nothing to serve,
            // and the thread goes straight to the cleanup.
            g_main_loop_run(loop_);
        }
        if (bus) {
            // Closing the connection gives up the bus name. The later test that reveals without a
            // file manager runs in the same process and relies on this.
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_dbus_node_info_unref(node);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    // Guards state_ and shown_, which the service thread writes and the test thread reads.
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Starting;
    std::vector<std::string> shown_;
};

// Null in an ordinary run, which makes the child tests skip themselves.
const char* child_dir() { return std::getenv("BRINDLEX_SYSTEM_CHILD"); }

// Gives the escaped form a file manager receives: a space becomes %20 and "#" becomes %23. The
// path must be absolute, since GLib returns null for a relative one, and the returned text must be
// freed after copying.
std::string file_uri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri;
    g_free(uri);
    return text;
}

}  // namespace

TEST(SystemOpenChild, OpenUrlUsesTheDefaultBrowser) {
    if (!child_dir()) GTEST_SKIP() << "runs inside SystemOpen.DefaultApplicationsAndRevealUnderASessionBus";
    std::string log = std::string(std::getenv("BRINDLEX_TEST_LOG")) + "/brindlex-test-browser.log";
    // The space, the "&" and the "-x" must reach the browser unchanged within one argument.
    EXPECT_EQ(call("open_url", {{"url", "https://example.test/a b?q=1&r=-x"}}), "null");
    EXPECT_THAT(wait_for_log(log), HasSubstr("arg=https://example.test/a b?q=1&r=-x\n"));
    fs::remove(log);
    EXPECT_EQ(call("open_url", {{"url", "http://"}}), "null");  // passes the check; the browser decides
    EXPECT_THAT(wait_for_log(log), HasSubstr("arg=http://\n"));
}

TEST(SystemOpenChild, OpenPathUsesTheDefaultApplication) {
    if (!child_dir()) GTEST_SKIP() << "runs inside SystemOpen.DefaultApplicationsAndRevealUnderASessionBus";
    std::string log = std::string(std::getenv("BRINDLEX_TEST_LOG")) + "/brindlex-test-files.log";
    // The folder's name looks like an option, but the program gets the absolute path, which begins
    // with a slash.
    std::string folder = std::string(child_dir()) + "/--help";
    fs::create_directories(folder);
    EXPECT_EQ(call("open_path", {{"path", folder}}), "null");
    // The launcher turns local URIs into paths for the application.
    EXPECT_THAT(wait_for_log(log), HasSubstr("arg=" + folder + "\n"));

    std::string missing = call("open_path", {{"path", std::string(child_dir()) + "/missing"}});
    EXPECT_THAT(missing, HasSubstr("ERR:"));
    EXPECT_THAT(missing, HasSubstr("No such file or directory"));
}

TEST(SystemOpenChild, RevealAsksTheFileManager) {
    if (!child_dir()) GTEST_SKIP() << "runs inside SystemOpen.DefaultApplicationsAndRevealUnderASessionBus";
    std::string log = std::string(std::getenv("BRINDLEX_TEST_LOG")) + "/brindlex-test-files.log";
    // The test before it in this process leaves a log behind, which would look like an unwanted
    // start below. Removing a file that does not exist is not an error.
    fs::remove(log);
    FakeFileManager manager;
    ASSERT_TRUE(manager.ready());
    std::string file = std::string(child_dir()) + "/a folder/it's #1.txt";
    write_file(file, "x");
    EXPECT_EQ(call("reveal", {{"path", file}}), "null");
    EXPECT_EQ(manager.shown(), std::vector<std::string>{file_uri(file)});
    // Opening the folder would happen detached, so the test waits a moment before it takes the
    // missing log as proof.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(log)) << "the folder was opened although the file manager showed the file";
}

TEST(SystemOpenChild, RevealWithoutAFileManagerOpensTheFolder) {
    if (!child_dir()) GTEST_SKIP() << "runs inside SystemOpen.DefaultApplicationsAndRevealUnderASessionBus";
    std::string log = std::string(std::getenv("BRINDLEX_TEST_LOG")) + "/brindlex-test-files.log";
    fs::remove(log);
    std::string folder = std::string(child_dir()) + "/holder";
    write_file(folder + "/shown.txt", "x");
    EXPECT_EQ(call("reveal", {{"path", folder + "/shown.txt"}}), "null");
    // The argument is the folder itself; the newline rules out a match on the file inside it.
    EXPECT_THAT(wait_for_log(log), HasSubstr("arg=" + folder + "\n"));
}

// ---- Tool checks ----

namespace {

struct ToolsFixture {
    TempDir dir;
    std::string bin = dir / "bin";
    ToolsFixture() { fs::create_directories(bin); }
    // The mode can be lowered by a test that needs a file without the execute bit.
    void tool(const std::string& name, const std::string& body, int mode = 0755) const {
        write_script(bin + "/" + name, body, mode);
    }
};

}  // namespace

// The version is the first output line, trimmed and cut to 160 characters. An empty first line
// still gives an empty version, whereas no standard output, a non-zero status or a failed run
// gives none.
TEST(SystemTools, VersionLineRules) {
    using brindlex::CommandOutput;
    using brindlex::Result;
    struct Case {
        Result<CommandOutput> run;
        std::optional<std::string> expected;
    };
    std::string long_line(200, 'v');
    std::string wide;  // 170 three-byte characters: 160 of them are 480 bytes
    // 170 characters are 510 bytes, so a limit counted in bytes would cut far too early and inside
    // a character.
    for (int i = 0; i < 170; ++i) wide += "\xE2\x82\xAC";
    Case cases[] = {
        {CommandOutput{"  git version 2.39.5 \r\nmore\n", "", 0}, "git version 2.39.5"},
        {CommandOutput{"\nsecond line\n", "", 0}, ""},
        {CommandOutput{"", "usage", 0}, std::nullopt},
        {CommandOutput{"1.0\n", "", 2}, std::nullopt},
        {CommandOutput{long_line, "", 0}, std::string(160, 'v')},
        {CommandOutput{wide, "", 0}, wide.substr(0, 480)},
        {brindlex::fail("took too long"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(brindlex::version_line(c.run), c.expected);
}

TEST(SystemTools, EnvCheckProbesEveryToolInOrder) {
    ToolsFixture fixture;
    // PATH holds nothing but the fixture's folder, which keeps real tools out of the result. The
    // scripts can therefore use only what the shell has built in.
    ScopedEnv path("PATH", fixture.bin);
    ScopedEnv home("HOME", fixture.dir.path());
    fixture.tool(
        "claude",
        "case \"$1\" in --version) echo ' 2.1.0 (Claude Code) ';; --help) echo '  --prompt-suggestions  x';; esac\n");
    // The output starts with a newline, so the first line is empty and the version is "" and not
    // null.
    fixture.tool("codex", "printf '\\ncodex-cli 0.17\\n'\n");
    // Prints 200 zeros, of which the reply keeps 160.
    fixture.tool("git", "printf '%0200d\\n' 0\n");
    // A tool that exits with an error keeps its path in the reply and loses just its version.
    fixture.tool("gh", "echo broken >&2; exit 1\n");
    // agy: not installed at all.
    std::string zeros(160, '0');
    std::string b = fixture.bin;
    // Five tools come back in a fixed order, and a missing one keeps its place with null values.
    // Of these scripts, only claude's help text mentions the suggestions flag.
    EXPECT_EQ(call("env_check", nlohmann::json::object()),
              R"j([{"name":"claude","path":")j" + b +
                  R"j(/claude","version":"2.1.0 (Claude Code)","promptSuggestions":true},)j"
                  R"j({"name":"codex","path":")j" +
                  b +
                  R"j(/codex","version":"","promptSuggestions":false},)j"
                  R"j({"name":"agy","path":null,"version":null,"promptSuggestions":false},)j"
                  R"j({"name":"git","path":")j" +
                  b + R"j(/git","version":")j" + zeros +
                  R"j(","promptSuggestions":false},)j"
                  R"j({"name":"gh","path":")j" +
                  b + R"j(/gh","version":null,"promptSuggestions":false}])j");
}

TEST(SystemTools, ConfiguredProgramsAreExpandedAndChecked) {
    ToolsFixture fixture;
    ScopedEnv path("PATH", fixture.bin);
    ScopedEnv home("HOME", fixture.dir.path());
    write_file(fixture.dir / "bin/claude", "#!/bin/sh\necho from-home-bin\n", 0755);
    write_file(fixture.dir / "tools/codex", "#!/bin/sh\necho not executable\n", 0644);
    fixture.tool("agy", "echo agy-on-path\n");
    fixture.tool("relative", "echo relative\n");

    auto probe = [](const char* name, std::optional<std::string> configured) {
        return brindlex::probe_agent_tool(name, configured);
    };
    // The tilde stands for HOME, which is the fixture's folder here. The script prints the same
    // line for whatever arguments it gets, so its help text lacks the flag as well.
    auto claude = probe("claude", "~/bin/claude");
    EXPECT_EQ(claude.path, fixture.dir / "bin/claude");
    EXPECT_EQ(claude.version, "from-home-bin");
    EXPECT_FALSE(claude.prompt_suggestions);  // its --help says nothing of the flag

    EXPECT_EQ(probe("codex", fixture.dir / "tools/codex").path, std::nullopt);  // not executable
    EXPECT_EQ(probe("agy", std::string("   ")).version, "agy-on-path");         // blank: the name
    EXPECT_EQ(probe("agy", std::string("bin/relative")).path, std::nullopt);    // relative: never
    EXPECT_EQ(probe("agy", std::string("~")).path, std::nullopt);               // a lone tilde stays
}

TEST(SystemTools, AHangingToolIsStoppedWithItsWholeGroup) {
    ToolsFixture fixture;
    // This script needs sleep and mv, so the system folders must stay reachable behind the
    // fixture's own.
    ScopedEnv path("PATH", path_before_system(fixture.bin));
    std::string pids = fixture.dir / "pids";
    // Records two process ids, the shell's own and that of the sleep it puts in the background,
    // and renames the file when both are in it. The final wait keeps the shell alive, so the run
    // can end only by being stopped.
    fixture.tool("codex", "echo $$ > " + pids + ".tmp\nsleep 60 &\necho $! >> " + pids + ".tmp\nmv " + pids + ".tmp " +
                              pids + "\nwait\n");
    auto started = std::chrono::steady_clock::now();
    auto probe = brindlex::probe_agent_tool("codex", std::nullopt);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(probe.path, fixture.bin + "/codex");
    EXPECT_EQ(probe.version, std::nullopt);
    // The run is given about five seconds. The lower bound shows that it was not given up early,
    // the upper one that nobody waited for the 60 seconds of sleep.
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_LT(took, std::chrono::seconds(7));

    // Stopping the shell alone would leave the background sleep running, so both recorded
    // processes must be gone.
    expect_tool_processes_gone(pids, "the tool");
}
