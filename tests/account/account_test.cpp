// The account session in a real secret store: gnome-keyring on a private session bus (the
// test runs itself again under dbus-run-session), a locked keyring, and no keyring at all.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "account/session.h"
#include "config/app_config.h"
#include "lib/command.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using brindlex::test::read_file;
using brindlex::test::TempDir;
using ::testing::HasSubstr;

namespace {

// Tests the account_session command against a real keyring, in two layers. The AccountSession
// tests start this same binary again with a scenario name in the environment, a temporary HOME and
// usually a private bus. The AccountKeyringChild tests do the actual storing, reading and locking
// there, and skip themselves when their scenario is not set. The outer tests then check the
// child's exit status and output, and in the failure scenarios search its HOME for the token.
const std::string kBusConfig = std::string(BRINDLEX_TEST_DATA) + "/apps/session-bus.conf";
// The platform's word for its secret store, never the Mac's on Linux.
const std::string kFailure = "ERR:Could not access the Brindlex session in the system keyring.";

// Calls the command's body directly, without a window. Errors become text with an "ERR:" prefix,
// so one string comparison covers both outcomes; a success is the raw JSON, which is why a token
// comes back with its quotes.
std::string call(nlohmann::json payload, const std::string& window = "main") {
    auto result = brindlex::test::all_commands()
                      .find("account_session")
                      ->body(brindlex::CommandCall{"account_session", std::move(payload), window});
    if (!result.ok()) return "ERR:" + result.message();
    return std::get<brindlex::JsonText>(*result).text;
}

const nlohmann::json kRead = nlohmann::json::object();
// One command does three jobs: an empty object reads, a non-empty "save" stores and an empty
// "save" removes.
nlohmann::json save(const std::string& token) { return {{"save", token}}; }

// Null outside a child run, so callers must test it before building a string.
const char* scenario() { return std::getenv("BRINDLEX_ACCOUNT_CHILD"); }

// How the keyring is started for each scenario, inside the private bus.
std::string keyring_start(const std::string& which) {
    // The locked scenario starts unlocked as well; its test locks the collection itself. The
    // daemon takes the password from standard input. It is the last command of the background
    // pipeline and stays in the foreground there, so $! is its process id and the script can stop
    // it.
    if (which == "unlocked" || which == "locked")
        return "printf %s test-password | gnome-keyring-daemon --foreground --unlock --components=secrets "
               ">/dev/null 2>&1 & keyring=$!; ";
    return "keyring=; ";  // "absent": a bus without any secret service
}

// Runs the AccountKeyringChild tests of one scenario in a child with its own HOME and bus.
brindlex::test::ProcessResult run_scenario(const std::string& which, const TempDir& home) {
    for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"}) {
        if (!fs::exists(tool)) {
            ADD_FAILURE() << tool << " is missing: run scripts/install.sh (packages dbus, gnome-keyring)";
            return {};
        }
    }
    // "$@" is the test binary and its filter. The status is saved first because kill and wait
    // would overwrite it, and the wait lets the daemon finish before the script ends.
    std::string script = keyring_start(which) +
                         "\"$@\"; status=$?; if [ -n \"$keyring\" ]; then kill $keyring; wait $keyring; fi; "
                         "exit $status";
    // Resolved here, because in the child shell /proc/self/exe would name the shell.
    std::string self = fs::canonical("/proc/self/exe").string();
    std::string test = which == "unlocked" ? "Unlocked" : which == "locked" ? "Locked" : "Absent";
    std::string filter = "--gtest_filter=AccountKeyringChild." + test;
    // The word "sh" after the script fills $0, so "$@" starts at the test binary.
    return brindlex::test::run_process(
        {"/usr/bin/dbus-run-session", "--config-file=" + kBusConfig, "--", "/bin/sh", "-c", script, "sh", self, filter},
        std::nullopt,
        {{"HOME", home.path()},
         {"XDG_DATA_HOME", home / ".local/share"},
         {"XDG_CONFIG_HOME", home / ".config"},
         {"XDG_CACHE_HOME", home / ".cache"},
         {"BRINDLEX_ACCOUNT_CHILD", which}});
}

// True when any file under `folder` holds `needle` as plain bytes.
bool appears_under(const std::string& folder, const std::string& needle) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && read_file(it->path().string()).find(needle) != std::string::npos) return true;
    }
    return false;
}

// Waits until the keyring daemon has its name on the bus.
bool secret_service_on_bus() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return false;
    // A connection of its own, so closing it below leaves the process's shared session connection
    // alone. The message-bus flag makes GIO send the Hello call that a bus requires before other
    // calls.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!bus) return false;
    bool owned = false;
    // Up to 100 tries with 50 ms between them, about 5 seconds of sleeping plus the time of the
    // calls themselves.
    for (int i = 0; i < 100 && !owned; ++i) {
        GVariant* reply =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        // A failed call gives no reply and counts as "not yet".
        if (reply) {
            // Must be a gboolean: g_variant_get writes an int-sized value, which would overrun a
            // bool.
            gboolean has = FALSE;
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
            owned = has;
        }
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
}

// The session items as the keyring holds them, seen through libsecret directly.
const SecretSchema* session_schema() {
    // Static and declared before the schema, which keeps only a pointer to its characters.
    static const std::string name = std::string(brindlex::config::kBundleIdentifier) + ".session";
    static const SecretSchema schema = {
        name.c_str(),
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

GHashTable* session_attributes() {
    static const std::string service = std::string(brindlex::config::kBundleIdentifier) + ".session";
    // No destroy functions are given, so the table borrows its keys and values. They are literals
    // or static strings and outlive it; dropping the table frees nothing else.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>("current"));
    return attributes;
}

int stored_items() {
    GHashTable* attributes = session_attributes();
    // Without SECRET_SEARCH_ALL the search would stop at one match, and a duplicate item could not
    // show up in the count.
    GList* items = secret_password_searchv_sync(session_schema(), attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    g_hash_table_unref(attributes);
    int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

}  // namespace

TEST(AccountSession, OnlyTheMainWindowMayAsk) {
    // Refused before the secret store is touched, reads included.
    for (const auto& payload : {kRead, save("token"), save("")}) {
        // Both another window's name and an empty one are refused.
        EXPECT_EQ(call(payload, "browser"), "ERR:Unavailable");
        EXPECT_EQ(call(payload, ""), "ERR:Unavailable");
    }
    // From the main window the call gets as far as its arguments, so a number instead of text is
    // reported as an argument error.
    EXPECT_THAT(call({{"save", 5}}), HasSubstr("invalid args `save` for command `account_session`"));
}

TEST(AccountSession, StoresReadsReplacesAndRemovesInGnomeKeyring) {
    TempDir home;
    auto child = run_scenario("unlocked", home);
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    // The exit status alone is not enough: a skipped test, or a filter that matches nothing, also
    // exits with 0 but does not report one passed test.
    EXPECT_THAT(child.out, HasSubstr("[  PASSED  ] 1 test."));
}

TEST(AccountSession, ALockedKeyringIsAFailureAndNothingIsStoredElsewhere) {
    TempDir home;
    auto child = run_scenario("locked", home);
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_THAT(child.out, HasSubstr("[  PASSED  ] 1 test."));
    // The token is unique to this scenario, so a match could come only from this child's attempt
    // to save it.
    EXPECT_FALSE(appears_under(home.path(), "locked-secret-token"));
}

TEST(AccountSession, NoSecretServiceIsAFailureAndNothingIsStoredElsewhere) {
    TempDir home;
    auto child = run_scenario("absent", home);
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_THAT(child.out, HasSubstr("[  PASSED  ] 1 test."));
    EXPECT_FALSE(appears_under(home.path(), "absent-secret-token"));

    // No session bus at all.
    TempDir bare;
    // Runs the child directly, without dbus-run-session. The bus address names a socket in the
    // empty temporary folder, so connecting fails, and the empty DISPLAY leaves no X display for
    // starting a bus automatically.
    auto no_bus = brindlex::test::run_process(
        {fs::canonical("/proc/self/exe").string(), "--gtest_filter=AccountKeyringChild.Absent"}, std::nullopt,
        {{"HOME", bare.path()},
         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bare / "no-bus"},
         {"DISPLAY", ""},
         {"BRINDLEX_ACCOUNT_CHILD", "absent"}});
    EXPECT_EQ(no_bus.status, 0) << no_bus.out << no_bus.err;
    EXPECT_THAT(no_bus.out, HasSubstr("[  PASSED  ] 1 test."));
    EXPECT_FALSE(appears_under(bare.path(), "absent-secret-token"));
}

// ---- Run by the tests above, each in its own child process ----

TEST(AccountKeyringChild, Unlocked) {
    // Keeps an ordinary run of the whole binary away from the developer's own keyring.
    if (!scenario() || std::string(scenario()) != "unlocked") GTEST_SKIP() << "runs inside AccountSession tests";
    // The script starts the daemon in the background, so it may not have its name on the bus yet.
    ASSERT_TRUE(secret_service_on_bus()) << "gnome-keyring-daemon did not appear on the session bus";

    EXPECT_EQ(call(kRead), "null");
    EXPECT_EQ(call(save("")), "null");  // nothing stored: nothing to remove
    EXPECT_EQ(call(save("first-token")), "null");
    EXPECT_EQ(call(kRead), "\"first-token\"");
    EXPECT_EQ(call(save("second-token")), "null");
    EXPECT_EQ(call(kRead), "\"second-token\"");
    // The second save replaced the first item; it did not add one beside it.
    EXPECT_EQ(stored_items(), 1);

    // The literal is split because "a" is a hexadecimal digit and would be taken into the \xA9
    // escape. The text mixes two-, three- and four-byte sequences.
    const std::string unicode =
        "s\xC3\xA9"
        "ance-\xF0\x9F\x94\x91-\xE4\xBC\x9A\xE8\xAF\x9D";
    EXPECT_EQ(call(save(unicode)), "null");
    // dump() adds the quotes and escapes that the command's JSON reply has.
    EXPECT_EQ(call(kRead), nlohmann::json(unicode).dump());
    EXPECT_EQ(call(save(" ")), "null");  // only the empty text removes
    EXPECT_EQ(call(kRead), "\" \"");
    // The explicit length keeps the NUL and what follows it; built from the literal alone, the
    // string would end after "a".
    EXPECT_EQ(call(save(std::string("a\0b", 3))), "null");
    EXPECT_EQ(call(kRead), "\"a\\u0000b\"");

    EXPECT_EQ(call(save("")), "null");
    EXPECT_EQ(call(kRead), "null");
    EXPECT_EQ(stored_items(), 0);

    // Bytes that are not UTF-8, put there by something else, read as no session.
    GHashTable* attributes = session_attributes();
    SecretValue* value = secret_value_new("\xFF\xFE", 2, "application/octet-stream");
    // Uses the same schema and attributes as the searches above, so the foreign item stands where
    // the session's item would.
    ASSERT_TRUE(secret_password_storev_binary_sync(session_schema(), attributes, SECRET_COLLECTION_DEFAULT, "x", value,
                                                   nullptr, nullptr));
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    EXPECT_EQ(call(kRead), "null");
    // An item that cannot be read as text can still be removed, which the count then confirms.
    EXPECT_EQ(call(save("")), "null");
    EXPECT_EQ(stored_items(), 0);
}

TEST(AccountKeyringChild, Locked) {
    if (!scenario() || std::string(scenario()) != "locked") GTEST_SKIP() << "runs inside AccountSession tests";
    ASSERT_TRUE(secret_service_on_bus()) << "gnome-keyring-daemon did not appear on the session bus";
    // Shows that the keyring works first, so the failures below can be put down to the lock.
    EXPECT_EQ(call(save("before-the-lock")), "null");

    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    // The list only borrows the collection: g_list_free drops the list cells, and the reference is
    // released at the end of the test.
    GList* objects = g_list_append(nullptr, collection);
    // The call returns how many objects were locked, so anything below 1 means the lock did not
    // take.
    ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr), 1);
    g_list_free(objects);
    ASSERT_TRUE(secret_collection_get_locked(collection));

    // Reading must report the failure and not "null", which would look like a signed-out user.
    // Saving and removing must not claim success either.
    EXPECT_EQ(call(kRead), kFailure);
    EXPECT_EQ(call(save("locked-secret-token")), kFailure);
    EXPECT_EQ(call(save("")), kFailure);
    g_object_unref(collection);
    g_object_unref(service);
}

// Used for two situations, a bus without a secret service and no reachable bus, and expects the
// same message from both.
TEST(AccountKeyringChild, Absent) {
    if (!scenario() || std::string(scenario()) != "absent") GTEST_SKIP() << "runs inside AccountSession tests";
    EXPECT_EQ(call(kRead), kFailure);
    EXPECT_EQ(call(save("absent-secret-token")), kFailure);
    EXPECT_EQ(call(save("")), kFailure);
}
