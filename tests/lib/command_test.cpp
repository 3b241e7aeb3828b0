// Argument decoding of the command bridge: the exact failure texts the interface shows.
#include <gtest/gtest.h>

#include "lib/command.h"

using brindlex::Args;
using brindlex::Bytes;
using brindlex::CommandCall;

namespace {
// All calls carry the same third member, "main", since argument decoding is tested on the payload
// and the command name alone.
CommandCall call(const char* name, nlohmann::json payload) { return CommandCall{name, std::move(payload), "main"}; }
}  // namespace

TEST(CommandArgs, DecodesRequiredAndOptionalMembers) {
    // The member extra is never asked for and must not disturb the others.
    auto c = call("git_log", {{"cwd", "/x"}, {"limit", 5}, {"extra", true}});
    Args args(c);
    EXPECT_EQ(*args.required<std::string>("cwd"), "/x");
    EXPECT_EQ(*args.required<std::int64_t>("limit"), 5);
    // Two layers: the decoding succeeds, and the value inside is absent.
    EXPECT_FALSE(args.optional<std::string>("runId")->has_value());
}

TEST(CommandArgs, FailureTexts) {
    // A missing key, a wrong type and a null each have their own wording. The number itself is
    // quoted in the text, as in integer `5`.
    struct Case {
        nlohmann::json payload;
        std::string expected;
    } cases[] = {
        {nlohmann::json::object(),
         "invalid args `cwd` for command `git_status`: command git_status missing required key cwd"},
        {{{"cwd", 5}}, "invalid args `cwd` for command `git_status`: invalid type: integer `5`, expected a string"},
        {{{"cwd", nullptr}}, "invalid args `cwd` for command `git_status`: invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        auto cmd = call("git_status", c.payload);
        auto result = Args(cmd).required<std::string>("cwd");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), c.expected);
    }
    // Raw bytes have no keys to look up, so the text blames the kind of payload and not a missing
    // key.
    CommandCall bytes{"store_read", Bytes{{1, 2, 3}}, "main"};
    EXPECT_EQ(Args(bytes).required<std::string>("name").message(),
              "invalid args `name` for command `store_read`: command store_read expected a value for key name but "
              "the IPC call used a bytes payload");
}

TEST(CommandArgs, OptionalNullIsAbsentButWrongTypeFails) {
    auto c = call("agent_stop", {{"runId", nullptr}});
    // The same null that required() refuses counts as absent here.
    EXPECT_FALSE(Args(c).optional<std::string>("runId")->has_value());
    auto bad = call("agent_stop", {{"runId", true}});
    // Only null is excused. Any other value of the wrong type fails as it does for a required
    // member.
    EXPECT_EQ(Args(bad).optional<std::string>("runId").message(),
              "invalid args `runId` for command `agent_stop`: invalid type: boolean `true`, expected a string");
}
