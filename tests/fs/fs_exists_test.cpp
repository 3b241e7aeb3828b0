// fs_exists as the interface calls it: the path as given, links followed, never a failure once
// the argument decodes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "lib/command.h"
#include "support/test_support.h"

namespace brindlex {
namespace {

// Runs the command's body straight from the table and flattens the outcome to one string, "ERR:"
// plus the message on failure and the JSON text otherwise, so each check is a single comparison.
std::string call(nlohmann::json payload) {
    auto result = test::all_commands().find("fs_exists")->body(CommandCall{"fs_exists", std::move(payload), "main"});
    if (!result.ok()) return "ERR:" + result.message();
    return std::get<JsonText>(*result).text;
}

// Every answer is the pair [exists, is a folder]. A dangling link gives [false,false] because the
// link is followed to nothing, and a path below a regular file counts as missing rather than as an
// error.
TEST(FsExists, AnswersExistsAndFolderFollowingLinks) {
    test::TempDir dir;
    const std::string root = dir.path();
    test::write_file(root + "/file.txt", "x");
    ASSERT_EQ(::mkdir((root + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((root + "/folder").c_str(), (root + "/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/gone").c_str(), (root + "/dangling").c_str()), 0);
    struct Case {
        std::string path;
        std::string answer;
    } cases[] = {
        {root + "/file.txt", "[true,false]"},
        {root + "/folder", "[true,true]"},
        {root + "/to-folder", "[true,true]"},
        {root + "/dangling", "[false,false]"},
        {root + "/missing", "[false,false]"},
        {root + "/file.txt/below", "[false,false]"},
        {"", "[false,false]"},
        {"~/", "[false,false]"},  // no home expansion: a folder literally named "~" would count
    };
    for (const auto& c : cases) EXPECT_EQ(call({{"path", c.path}}), c.answer) << c.path;
}

// A missing key and a value of the wrong type are told apart at the end of the text, while both
// start by naming the argument and the command.
TEST(FsExists, ABadArgumentIsTheDispatchersText) {
    EXPECT_EQ(call(nlohmann::json::object()),
              "ERR:invalid args `path` for command `fs_exists`: command fs_exists missing required key path");
    EXPECT_EQ(call({{"path", 5}}),
              "ERR:invalid args `path` for command `fs_exists`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace brindlex
