// Cutting a transcript's latest turns from its text, and the command that answers them from a
// real storage folder: the cut must agree with a full parse, and a damaged file must fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "lib/command.h"
#include "store/commands.h"
#include "store/latest_turns.h"
#include "support/test_support.h"

using namespace brindlex;
using brindlex::test::read_file;
using brindlex::test::ScopedEnv;
using brindlex::test::TempDir;
using brindlex::test::write_file;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> cut(std::string_view text) {
    auto spans = store::array_elements(text);
    if (!spans.ok()) return {"failed: " + spans.message()};
    std::vector<std::string> out;
    for (auto span : *spans) out.emplace_back(text.substr(span.begin, span.end - span.begin));
    return out;
}

using Cut = std::vector<std::string>;
const Cut kRefused = {"failed: Unrecognized transcript format"};

TEST(ArrayElements, FindsEachElementWhateverItsStringsHold) {
    struct Case {
        std::string text;
        Cut elements;
    } cases[] = {
        {"[]", {}},
        {" \n[ ]\r\n", {}},
        {"[{}]", {"{}"}},
        {R"([{"a":1},{"b":[2,3]}])", {R"({"a":1})", R"({"b":[2,3]})"}},
        {"[ {\"a\" : 1} ,\n\t{\"b\":2} ]", {"{\"a\" : 1}", "{\"b\":2}"}},
        // Brackets, commas and quotes inside strings are text.
        {R"([{"t":"},{"},{"t":"]"}])", {R"({"t":"},{"})", R"({"t":"]"})"}},
        {R"([{"t":"a\"},{\"b"},{"u":"\\"}])", {R"({"t":"a\"},{\"b"})", R"({"u":"\\"})"}},
        {R"([{"t":"\\\"]"}])", {R"({"t":"\\\"]"})"}},
        {R"(["x",1,true,null,[1]])", {R"("x")", "1", "true", "null", "[1]"}},
        {"[{\"t\":\"caf\xC3\xA9 \xE2\x9C\x93\"}]", {"{\"t\":\"caf\xC3\xA9 \xE2\x9C\x93\"}"}},
    };
    for (const auto& c : cases) EXPECT_EQ(cut(c.text), c.elements) << c.text;
}

TEST(ArrayElements, RefusesWhatIsNoWholeArray) {
    const char* texts[] = {
        "",
        "   ",
        "{}",
        "[",
        // A file cut short: inside the last turn, inside one of its strings, after a comma.
        R"([{"a":1},{"b":2)",
        R"([{"a":1},{"b":"tex)",
        R"([{"a":1},)",
        R"([{"a":1},{"b":"\"]"})",
        "[{\"a\":1}]x",
        "[{\"a\":1}][]",
        "[,]",
        "[{},]",
        "[{},,{}]",
        "[{} {}]",
        "[\"a\" \"b\"]",
        "[{]}",
        "[[}]",
        "[}]",
        "\xEF\xBB\xBF[]",
    };
    for (const char* text : texts) EXPECT_EQ(cut(text), kRefused) << text;
}

// A stored transcript as the interface writes it, with texts that look like the array's own
// punctuation; the cut must give exactly the elements a full parse finds.
TEST(ArrayElements, AgreesWithAFullParse) {
    std::mt19937 rng(7);
    const char* pieces[] = {"},{", "]", "[", "\"", "\\", "\\\"", ",", "é", "\n", "{\"id\":", "✓", " "};
    nlohmann::json turns = nlohmann::json::array();
    for (int t = 0; t < 300; ++t) {
        std::string text;
        for (int i = 0; i < 12; ++i) text += pieces[rng() % std::size(pieces)];
        turns.push_back({{"id", "run" + std::to_string(t)},
                         {"provider", "claude"},
                         {"items", {{{"kind", "text"}, {"text", text}}, {{"kind", "tool"}, {"input", {{"n", t}}}}}}});
    }
    std::string text = turns.dump();
    auto spans = store::array_elements(text);
    ASSERT_TRUE(spans.ok()) << spans.message();
    ASSERT_EQ(spans->size(), turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i)
        EXPECT_EQ(nlohmann::json::parse(text.substr((*spans)[i].begin, (*spans)[i].end - (*spans)[i].begin)), turns[i]);
}

class LatestTurns : public ::testing::Test {
  protected:
    LatestTurns() : xdg_("XDG_DATA_HOME", dir_ / "data") {}
    std::string file(const std::string& id) const { return dir_ / ("data/dev.brindlex.app/threads/" + id + ".json"); }
    void store(const std::string& id, const std::string& text) {
        fs::create_directories(dir_ / "data/dev.brindlex.app/threads");
        // Replaced the way the app writes, so the file's identity changes as well.
        write_file(file(id) + ".tmp", text);
        fs::rename(file(id) + ".tmp", file(id));
    }
    CommandResult call(nlohmann::json payload) {
        CommandTable table;
        register_store_commands(table);
        return table.find("store_read_latest")->body(CommandCall{"store_read_latest", std::move(payload), "main"});
    }
    // The answer without its version, which `version` keeps.
    std::string reply(nlohmann::json payload) {
        auto r = call(std::move(payload));
        if (!r.ok()) return "failed: " + r.message();
        auto value = nlohmann::ordered_json::parse(std::get<JsonText>(*r).text);
        if (value.is_null()) return "null";
        version = value["version"].get<std::string>();
        value.erase("version");
        return value.dump();
    }
    std::string version;
    TempDir dir_;
    ScopedEnv xdg_;
};

TEST_F(LatestTurns, AnswersTheLatestTurnsAndHowManyThereAre) {
    const std::string text = "[{\"id\":\"a\"}, {\"id\":\"b\",\"t\":\"],[\"},\n{\"id\":\"c\"}]";
    store("t1", text);
    const std::string all = R"({"total":3,"from":0,"turns":[{"id":"a"},{"id":"b","t":"],["},{"id":"c"}]})";
    EXPECT_EQ(reply({{"name", "threads/t1.json"}, {"count", 2}}),
              R"({"total":3,"from":1,"turns":[{"id":"b","t":"],["},{"id":"c"}]})");
    EXPECT_EQ(reply({{"name", "threads/t1.json"}, {"count", 3}}), all);
    EXPECT_EQ(reply({{"name", "threads/t1.json"}, {"count", 50}}), all);
    EXPECT_EQ(reply({{"name", "threads/t1.json"}, {"count", 0}}), R"({"total":3,"from":3,"turns":[]})");
    store("t2", "[]");
    EXPECT_EQ(reply({{"name", "threads/t2.json"}, {"count", 2}}), R"({"total":0,"from":0,"turns":[]})");
    EXPECT_EQ(reply({{"name", "threads/none.json"}, {"count", 2}}), "null");
    // Reading changes nothing on disk.
    EXPECT_EQ(read_file(file("t1")), text);
}

TEST_F(LatestTurns, AnswersEarlierTurnsPartByPartAndSeesARewrite) {
    // Turn n is {"id":"n","p":"…"} with n x's: 17 + n bytes.
    std::string text = "[";
    for (int i = 0; i < 6; ++i)
        text +=
            (i ? "," : "") + std::string(R"({"id":")") + std::to_string(i) + R"(","p":")" + std::string(i, 'x') + "\"}";
    text += "]";
    store("t1", text);
    EXPECT_EQ(reply({{"name", "threads/t1.json"}, {"count", 2}}),
              R"({"total":6,"from":4,"turns":[{"id":"4","p":"xxxx"},{"id":"5","p":"xxxxx"}]})");
    const std::string first = version;
    // Before turn 4, at most 40 bytes: turns 3 and 2 (20 + 19 bytes) fit, turn 1 (18 more) does not.
    EXPECT_EQ(reply({{"name", "threads/t1.json"}, {"count", 10}, {"before", 4}, {"bytes", 40}}),
              R"({"total":6,"from":2,"turns":[{"id":"2","p":"xx"},{"id":"3","p":"xxx"}]})");
    EXPECT_EQ(version, first);
    // A budget smaller than one turn still answers that turn.
    EXPECT_EQ(reply({{"name", "threads/t1.json"}, {"count", 10}, {"before", 2}, {"bytes", 1}}),
              R"({"total":6,"from":1,"turns":[{"id":"1","p":"x"}]})");
    // The file rewritten between parts: the answer is the new file's, with another version.
    store("t1", R"([{"id":"new"},{"id":"newer"}])");
    EXPECT_EQ(reply({{"name", "threads/t1.json"}, {"count", 10}, {"before", 1}}),
              R"({"total":2,"from":0,"turns":[{"id":"new"}]})");
    EXPECT_NE(version, first);
    EXPECT_EQ(reply({{"name", "threads/t1.json"}, {"count", 10}, {"before", 9}}),
              R"({"total":2,"from":0,"turns":[{"id":"new"},{"id":"newer"}]})");
    fs::remove(file("t1"));
    EXPECT_EQ(reply({{"name", "threads/t1.json"}, {"count", 10}, {"before", 1}}), "null");
}

TEST_F(LatestTurns, RefusesDamagedFilesAndOtherKeys) {
    const std::string cut = R"([{"id":"a"},{"id":"b","items":[{"kind":"text","text":"half)";
    store("cut", cut);
    EXPECT_EQ(reply({{"name", "threads/cut.json"}, {"count", 1}}), "failed: Unrecognized transcript format");
    EXPECT_EQ(read_file(file("cut")), cut);
    store("bytes", "[{\"t\":\"\xFF\"}]");
    EXPECT_EQ(reply({{"name", "threads/bytes.json"}, {"count", 1}}), "failed: stream did not contain valid UTF-8");
    EXPECT_EQ(reply({{"name", "state.json"}, {"count", 1}}), "failed: bad store key state.json");
    EXPECT_EQ(reply({{"name", "threads/../state.json"}, {"count", 1}}), "failed: bad store key threads/../state.json");
    EXPECT_EQ(reply({{"name", "threads/t1.json"}, {"count", -1}}).rfind("failed: invalid args `count`", 0), 0u);
}

}  // namespace
