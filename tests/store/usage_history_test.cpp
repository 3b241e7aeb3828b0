// usage_history against real thread files: the strict reading rules, links, ids and the
// storage folder's failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "lib/command.h"
#include "store/commands.h"
#include "store/usage_history.h"
#include "support/test_support.h"

using namespace brindlex;
using brindlex::test::ScopedEnv;
using brindlex::test::TempDir;
using brindlex::test::write_file;
namespace fs = std::filesystem;

namespace {

// Checks which thread files store::usage_history reads, which it leaves out and when it fails as a
// whole. Each test gets its own data folder through XDG_DATA_HOME, fills the threads folder below
// it with fixture files or hand-made entries, then compares the reply's JSON text exactly. A file
// or id that cannot be used just goes missing from the reply, while a linked storage folder fails
// the call. The last test makes the same request through the command table, to cover its argument
// checks.
const std::string kFixtures = std::string(BRINDLEX_TEST_DATA) + "/usage_history";

class UsageHistory : public ::testing::Test {
  protected:
    // Reads dir_, so dir_ has to stay declared before xdg_: members are built in declaration
    // order, whatever this list says.
    UsageHistory() : xdg_("XDG_DATA_HOME", dir_.path()) {}
    std::string storage() const { return dir_ / "dev.brindlex.app"; }
    std::string threads() const { return storage() + "/threads"; }
    void install_fixtures() {
        fs::create_directories(threads());
        // copy_file throws when the target exists, so this can run only once per test.
        for (const auto& entry : fs::directory_iterator(kFixtures))
            fs::copy_file(entry.path(), threads() + "/" + entry.path().filename().string());
    }
    // Folds success and failure into one string, so a single EXPECT_EQ covers both and a mismatch
    // shows the error text.
    std::string history(const std::vector<std::string>& ids) {
        auto r = store::usage_history(ids);
        return r.ok() ? r->dump() : "failed: " + r.message();
    }
    TempDir dir_;
    ScopedEnv xdg_;
};

// The id goes in unescaped and `samples` must already be JSON: one("empty", "[]") gives
// {"empty":[]}.
std::string one(const std::string& id, const std::string& samples) { return "{\"" + id + "\":" + samples + "}"; }

// How a turn with only provider, model and startedAt comes out: the other fields are still
// written, as null.
const std::string kMinimal =
    R"({"folder":null,"provider":"claude","model":"opus","resolvedModel":null,"startedAt":1,"endedAt":null,)"
    R"("costUsd":null,"sessionCostUsd":null,"sessionId":null,"tokens":null,"usage":null,"inherited":null,"shell":null})";

}  // namespace

TEST_F(UsageHistory, CompleteFileKeepsOnlyUsageFieldsInDeclaredOrder) {
    install_fixtures();
    EXPECT_EQ(
        history({"complete"}),
        one("complete",
            R"([{"folder":"packages/web","provider":"claude","model":"opus","resolvedModel":"claude-opus-4",)"
            R"("startedAt":1700000000000,"endedAt":1700000005000,"costUsd":0.125,"sessionCostUsd":2.0,)"
            R"("sessionId":"sess-1","tokens":18446744073709551615,)"
            R"("usage":{"cache":[1,{"a":true,"b":null}],"input_tokens":11,"output_tokens":20},)"
            R"("inherited":false,"shell":null},)"
            R"({"folder":null,"provider":"codex","model":"gpt-5","resolvedModel":null,"startedAt":0,"endedAt":null,)"
            R"("costUsd":null,"sessionCostUsd":null,"sessionId":null,"tokens":null,"usage":null,"inherited":null,)"
            R"("shell":null}])"));
}

TEST_F(UsageHistory, ReadingRules) {
    install_fixtures();
    // "[]" and nothing differ: the first expects the id with an empty list, the second expects the
    // id to be absent, so the whole reply is {}.
    struct Case {
        const char* id;
        std::optional<std::string> samples;  // nothing: the id is left out
    } cases[] = {
        {"empty", "[]"},
        {"shell_only", "[]"},
        {"missing_started_at", std::nullopt},
        {"fractional_started_at", std::nullopt},
        {"negative_started_at", std::nullopt},
        {"exponent_started_at", std::nullopt},
        {"tokens_too_large", std::nullopt},
        {"duplicate_key", std::nullopt},
        {"duplicate_other_key", "[" + kMinimal + "]"},
        {"trailing_text", std::nullopt},
        {"trailing_space", "[" + kMinimal + "]"},
        {"not_an_array", std::nullopt},
        {"scalar_turn", std::nullopt},
        {"wrong_type", std::nullopt},
        {"null_required", std::nullopt},
        {"flag_as_text", std::nullopt},
        {"folder_as_array", std::nullopt},
        {"truncated", std::nullopt},
        {"no_text", std::nullopt},
        {"no_such_thread", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(history({c.id}), c.samples ? one(c.id, *c.samples) : "{}") << c.id;

    // Costs come out as floating-point numbers: an integer kept as such would dump as 2, not 2.0.
    auto cost = store::usage_history({"cost_as_integer"});
    ASSERT_TRUE(cost.ok());
    EXPECT_EQ((*cost)["cost_as_integer"][0]["costUsd"].dump(), "2.0");
    EXPECT_EQ((*cost)["cost_as_integer"][0]["sessionCostUsd"].dump(), "-5.0");
}

TEST_F(UsageHistory, OneBadFileDoesNotAffectTheOthers) {
    install_fixtures();
    // Of five ids two remain: one file is rejected, "a.b" is not a plain name, and the repeated
    // "empty" yields a single key.
    auto r = store::usage_history({"duplicate_key", "empty", "a.b", "shell_only", "empty"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->dump(), R"({"empty":[],"shell_only":[]})");
    EXPECT_EQ(history({}), "{}");
}

TEST_F(UsageHistory, IdsThatAreNotPlainNamesNeverReachTheDisk) {
    fs::create_directories(threads());
    // Content that would be accepted, so only the id can be why nothing is returned. Joined to the
    // threads folder, "../outside" would name the first file written below.
    const std::string valid = R"([{"provider":"claude","model":"opus","startedAt":1}])";
    write_file(storage() + "/outside.json", valid);
    write_file(threads() + "/a.b.json", valid);
    write_file(threads() + "/a b.json", valid);
    EXPECT_EQ(history({"../outside", "a.b", "a b", "", "a/b"}), "{}");
}

TEST_F(UsageHistory, LinksAndFoldersAreLeftOut) {
    install_fixtures();
    // The target is a good file in the same folder, read under its own name below, so "linked" is
    // missing only because it is a link.
    fs::create_symlink(threads() + "/empty.json", threads() + "/linked.json");
    fs::create_directories(threads() + "/folder.json");
    ::mkfifo((threads() + "/pipe.json").c_str(), 0600);  // must not block the reader
    EXPECT_EQ(history({"linked", "folder", "pipe", "empty"}), one("empty", "[]"));
}

TEST_F(UsageHistory, StorageFolderFailures) {
    // No threads folder: nothing to read, and nothing is created.
    EXPECT_EQ(history({"t1"}), "{}");
    // The test has not made this folder, so the call did. The symlink below needs it as its
    // parent.
    EXPECT_TRUE(fs::is_directory(storage()));
    EXPECT_FALSE(fs::exists(threads()));

    TempDir elsewhere;
    fs::create_symlink(elsewhere.path(), threads());
    EXPECT_EQ(history({"t1"}), "failed: The thread storage folder is a symbolic link");

    // Removes the link itself, not its target, so the next failure can only come from the app
    // folder.
    fs::remove(threads());
    fs::rename(storage(), dir_ / "real");
    fs::create_symlink(dir_ / "real", storage());
    EXPECT_EQ(history({"t1"}), "failed: The app storage folder is a symbolic link");
}

TEST_F(UsageHistory, CommandArguments) {
    install_fixtures();
    CommandTable table;
    register_store_commands(table);
    const CommandSpec* spec = table.find("usage_history");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->runs, Runs::Task);

    auto reply = spec->body(CommandCall{"usage_history", nlohmann::json{{"ids", {"empty"}}}, "main"});
    ASSERT_TRUE(reply.ok()) << reply.message();
    EXPECT_EQ(std::get<JsonText>(*reply).text, R"({"empty":[]})");

    // In turn: no `ids`, a string instead of a list, and a list holding a number.
    for (const auto& payload :
         {nlohmann::json::object(), nlohmann::json{{"ids", "empty"}}, nlohmann::json{{"ids", {1}}}}) {
        auto bad = spec->body(CommandCall{"usage_history", payload, "main"});
        ASSERT_FALSE(bad.ok());
        // rfind from position 0 matches only at the start, so the wording after the prefix is free
        // to change.
        EXPECT_EQ(bad.message().rfind("invalid args `ids` for command `usage_history`: ", 0), 0u) << bad.message();
    }
}
