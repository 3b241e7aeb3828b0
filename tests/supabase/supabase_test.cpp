// `project_migrations` with `compare` against the real `supabase` 3.5.0, offline: a loopback
// management API and a real PostgreSQL 15 holding the linked project's history (see
// stand_in.h). Applied, pending, remote-only and duplicate versions; an empty history and a
// dropped one; a project that is not linked; the database down; the notice the tool prints
// before its table when the database speaks without TLS; and an agent's terminal environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/command.h"
#include "supabase/stand_in.h"

namespace brindlex::test {
namespace {

using json = nlohmann::json;

std::string compare(const std::string& root) {
    const CommandSpec* command = all_commands().find("project_migrations");
    auto result = command->body(CommandCall{"project_migrations", json{{"root", root}, {"compare", true}}, "main"});
    if (!result.ok()) return "ERR:" + result.message();
    return std::get<JsonText>(*result).text;
}

const std::string kComparisonFailed = "ERR:Comparison failed. Check the Supabase project link, sign-in and connection.";

class SupabaseCli : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!g_namespace_problem.empty()) GTEST_SKIP() << g_namespace_problem;
        ASSERT_EQ(::access(supabase_cli().c_str(), X_OK), 0)
            << supabase_cli() << " is missing (scripts/install.sh installs it)";
        ASSERT_EQ(::access("/usr/lib/postgresql/15/bin/postgres", X_OK), 0)
            << "postgresql-15 is missing (scripts/install.sh)";
    }
};

TEST_F(SupabaseCli, AppliedPendingRemoteOnlyAndDuplicates) {
    SupabaseStandIn supabase;
    ASSERT_TRUE(supabase.started());
    std::string root = supabase.project(
        {"20240101000000_init.sql", "20240102000000_add_users.sql", "20240103000000_a.sql", "20240103000000_b.sql"});
    ASSERT_EQ(supabase.set_history({"20231231000000", "20240101000000", "20240103000000"}), "");
    json reply = json::parse(compare(root));
    EXPECT_EQ(reply["files"], json({"20240101000000_init.sql", "20240102000000_add_users.sql", "20240103000000_a.sql",
                                    "20240103000000_b.sql"}));
    EXPECT_EQ(reply["remote"], json({"20231231000000", "20240101000000", "20240103000000"}));
}

TEST_F(SupabaseCli, AnEmptyAndADroppedHistory) {
    SupabaseStandIn supabase;
    ASSERT_TRUE(supabase.started());
    std::string root = supabase.project({"20240101000000_init.sql"});
    EXPECT_EQ(compare(root), R"({"files":["20240101000000_init.sql"],"remote":[]})");
    ASSERT_EQ(supabase.sql("drop schema supabase_migrations cascade;"), "");
    EXPECT_EQ(compare(root), R"({"files":["20240101000000_init.sql"],"remote":[]})");
}

TEST_F(SupabaseCli, AProjectThatIsNotLinked) {
    SupabaseStandIn supabase;
    ASSERT_TRUE(supabase.started());
    std::string root = supabase.project({"20240101000000_init.sql"}, /*linked=*/false);
    EXPECT_EQ(compare(root), kComparisonFailed);
}

TEST_F(SupabaseCli, TheDatabaseDown) {
    SupabaseStandIn supabase({"--no-database"});
    ASSERT_TRUE(supabase.started());
    EXPECT_EQ(compare(supabase.project({"20240101000000_init.sql"})), kComparisonFailed);
}

TEST_F(SupabaseCli, ANoticeBeforeTheTableFromAnAgentsTerminal) {
    // A database without TLS makes the tool print its warning on standard output before the
    // table; an agent's terminal would make it answer JSON were it not for `--agent no`.
    SupabaseStandIn supabase({"--plain"});
    ASSERT_TRUE(supabase.started());
    ScopedEnv agent("CLAUDECODE", "1");
    std::string root = supabase.project({"20240102000000_add_users.sql"});
    ASSERT_EQ(supabase.set_history({"20240101000000"}), "");
    EXPECT_EQ(compare(root), R"({"files":["20240102000000_add_users.sql"],"remote":["20240101000000"]})");
}

}  // namespace
}  // namespace brindlex::test
