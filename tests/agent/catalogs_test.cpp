// Model catalogues and usage limits: the records read from each tool's answers, the Codex
// app-server exchange against scripted and real app-servers, Claude Code's initialize answer
// from scripted and real CLIs, and Antigravity's listings from small stand-in scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <sstream>
#include <string>

#include "catalogs/catalog_parse.h"
#include "catalogs/catalogs.h"
#include "data/drivers/peer_support.h"
#include "lib/command.h"

namespace brindlex {
// CommandArguments fills its table through this function. The declaration is repeated here by
// hand, so it has to be changed together with the definition; a different parameter list would
// show up only when the tests are linked.
void register_catalogs_commands(CommandTable& table);
}

namespace {

using namespace std::chrono_literals;
using brindlex::test::ScopedEnv;
using brindlex::test::TempDir;
using nlohmann::json;
using nlohmann::ordered_json;

// The call runs while the namespace-scope variables are initialised, ahead of the tests. Nothing
// reads the value, hence maybe_unused; removing the variable would remove the call as well.
[[maybe_unused]] const bool kServesBrowserMode = brindlex::test::serve_browser_mode_when_asked();

// The id comes from `model` when that is a string and from `id` otherwise: "m" wins over "i" in
// the first case, while the number 7 gives way to "only-id". Of the efforts, only objects with a
// string `reasoningEffort` count, so "low", 3 and {"other":"x"} are dropped. A label is passed on
// whatever its type, and an entry that isn't an object still gives a full record of nulls.
TEST(CatalogParse, CodexModelRecords) {
    struct Case {
        json entry;
        std::string expected;
    } cases[] = {
        {json::parse(R"({"id":"i","model":"m","displayName":"M","isDefault":true,"defaultReasoningEffort":"high",
                        "supportedReasoningEfforts":["low",{"reasoningEffort":"high"},{"reasoningEffort":3},{"other":"x"}]})"),
         R"({"id":"m","label":"M","default":true,"defaultEffort":"high","efforts":["high"]})"},
        {json::parse(R"({"id":"only-id","model":7})"),
         R"({"id":"only-id","label":null,"default":null,"defaultEffort":null,"efforts":[]})"},
        {json::parse(R"({"displayName":{"x":1},"supportedReasoningEfforts":"high"})"),
         R"({"id":null,"label":{"x":1},"default":null,"defaultEffort":null,"efforts":[]})"},
        {json("not an object"), R"({"id":null,"label":null,"default":null,"defaultEffort":null,"efforts":[]})"},
    };
    // The comparison is on dumped text, so it fixes the order of the keys in the record as well as
    // their values.
    for (const auto& c : cases)
        EXPECT_EQ(brindlex::catalogs::codex_model(c.entry).dump(), c.expected) << c.entry.dump();
}

// The reader takes the first answer that has both the request id "brindlex-init" and an array of
// models. It passes over the plain text, the answer to "other" and the one whose models are
// "none", and the empty list that comes after the match doesn't replace it. `description` isn't
// carried over, missing members become null, and the element 5 becomes a record of nulls instead
// of being dropped.
TEST(CatalogParse, ClaudeModelsFromInitializeAnswer) {
    std::string output =
        "not json\n"
        R"({"type":"control_response","response":{"request_id":"other","response":{"models":[{"value":"x"}]}}})"
        "\n"
        R"({"type":"control_response","response":{"request_id":"brindlex-init","response":{"models":"none"}}})"
        "\n"
        R"({"type":"control_response","response":{"request_id":"brindlex-init","response":{"models":[)"
        R"({"value":"default","displayName":"Default","description":"d","supportedEffortLevels":["low"],"supportsEffort":true},)"
        R"({"value":"haiku"},5]}}})"
        "\n"
        R"({"type":"control_response","response":{"request_id":"brindlex-init","response":{"models":[]}}})"
        "\n";
    auto models = brindlex::catalogs::claude_models_from_output(output);
    ASSERT_TRUE(models.ok()) << models.message();
    EXPECT_EQ(
        models->dump(),
        R"([{"value":"default","displayName":"Default","resolvedModel":null,"supportsEffort":true,"supportedEffortLevels":["low"]},)"
        R"({"value":"haiku","displayName":null,"resolvedModel":null,"supportsEffort":null,"supportedEffortLevels":null},)"
        R"({"value":null,"displayName":null,"resolvedModel":null,"supportsEffort":null,"supportedEffortLevels":null}])");

    // An error answer carries the right id but no list, so the result is the fixed failure text;
    // the tool's own word "bad" isn't passed on.
    auto error_then_exit = brindlex::catalogs::claude_models_from_output(
        R"({"type":"control_response","response":{"subtype":"error","request_id":"brindlex-init","error":"bad"}})"
        "\n");
    ASSERT_FALSE(error_then_exit.ok());
    EXPECT_EQ(error_then_exit.message(), "Claude Code did not report its model list");
}

// Rows are split at the tab and both halves are trimmed, so "  flash \t  " gives ["flash",""]. A
// row whose id is empty or has a space inside is dropped, as "my model" is. A heading with a tab
// looks like any other row and is kept, and the last row counts without a line feed.
TEST(CatalogParse, AntigravityModelsAndUsage) {
    auto models = brindlex::catalogs::agy_models_from_output(
        "MODEL\tNAME\nAvailable models\ngemini-pro\tGemini Pro\nmy model\tMine\n\t empty id\n  flash \t  \nlast\tNo "
        "line feed");
    EXPECT_EQ(models.dump(), R"([["MODEL","NAME"],["gemini-pro","Gemini Pro"],["flash",""],["last","No line feed"]])");

    struct Case {
        std::string output;
        std::string expected;  // the groups, or "!" and the failure text
    } cases[] = {
        {R"({"command":{"data":{"groups":[{"name":"Pro","used":3}]}}})", R"([{"name":"Pro","used":3}])"},
        {R"({"error":"Sign in to Antigravity first"})", "!Sign in to Antigravity first"},
        {"{}", "!No account quotas available"},
        {R"({"command":[{"data":1}],"error":7})", "!No account quotas available"},
        {"Usage: agy usage [--json]", "!Antigravity didn't return usage data"},
    };
    // Groups are returned as they came. Without them a string in `error` becomes the failure text,
    // and anything else in valid JSON, such as the number 7, gives the general "No account quotas
    // available". Output that isn't JSON has a message of its own.
    for (const auto& c : cases) {
        auto usage = brindlex::catalogs::agy_usage_from_output(c.output);
        // No expected text in the table is empty, so the first character can be read straight
        // away. A failed ASSERT leaves the whole test, and the cases after it don't run.
        if (c.expected[0] == '!') {
            ASSERT_FALSE(usage.ok()) << c.output;
            EXPECT_EQ(usage.message(), c.expected.substr(1));
        } else {
            ASSERT_TRUE(usage.ok()) << usage.message();
            EXPECT_EQ(usage->dump(), c.expected);
        }
    }
}

// An executable that runs a scripted peer, standing in for a tool in the settings.
struct ScriptedTool {
    // The order of the members matters: `path` is built from `dir`, so `dir` has to be declared
    // first. The constructor body then needs `path` and the peer's script and log paths, which are
    // ready by that time.
    TempDir dir;
    brindlex::test::FakePeer peer;
    std::string path = dir / "tool";
    explicit ScriptedTool(const json& steps) : peer(steps) {
        // `exec` replaces the shell with the peer, so the process the code under test started is
        // the one that reads, writes and exits. The file needs mode 0755 to be run by its path,
        // and the paths are put in unquoted, so they must not contain spaces.
        brindlex::test::write_file(path,
                                   "#!/bin/sh\nexec /usr/bin/python3 " + brindlex::test::peer_script("fake_peer.py") +
                                       " " + peer.script_path + " " + peer.log_path + "\n",
                                   0755);
    }
    // Gives the lines in the order the peer received them. Every line has to be JSON, because
    // json::parse throws on anything else and the test then fails. Parsing into `json` also sorts
    // the keys, which is why the expected texts are in alphabetical order.
    std::vector<json> written() const {
        std::vector<json> out;
        std::istringstream in(peer.written());
        for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
        return out;
    }
};

// Builds the answer to the request with id "models". Records are numbered from `from`, so
// models_page(100, 100, "c2") holds m100 to m199. An empty `next` leaves out `nextCursor`, which
// marks the last page.
json models_page(int from, int count, const std::string& next) {
    json data = json::array();
    // Only m1 is hidden, so a page has a hidden record only when its range includes 1. The inner
    // braces are pairs that start with a string, which nlohmann::json turns into an object.
    for (int i = from; i < from + count; ++i) data.push_back({{"model", "m" + std::to_string(i)}, {"hidden", i == 1}});
    json result = {{"data", data}};
    if (!next.empty()) result["nextCursor"] = next;
    return {{"id", "models"}, {"result", result}};
}

class CodexInfo : public ::testing::Test {
  protected:
    // Some of these tools exit or close their input while requests are still being written. By
    // default the SIGPIPE from such a write would end the whole test program; once it is ignored,
    // the write returns an error that the code can handle.
    void SetUp() override { brindlex::test::ignore_sigpipe(); }
};

// The read steps set the pace. The first takes `initialize`; the next three lines are
// `initialized`, the first page request and the limits request. The peer then sends a request and
// a notification of its own before the first page, and reads two lines: the refusal of its request
// and the request for page "c1". The limits arrive between two pages, so answers have to be
// matched by id and not by order.
TEST_F(CodexInfo, PagesOfModelsAndLimits) {
    ScriptedTool tool(json::array({
        {{"read", 1}},
        {{"send", {{"id", "init"}, {"result", json::object()}}}},
        {{"read", 3}},
        {{"send", {{"id", 4}, {"method", "item/tool/requestUserInput"}, {"params", json::object()}}}},
        {{"send", {{"method", "account/updated"}, {"params", json::object()}}}},
        {{"send", models_page(0, 100, "c1")}},
        {{"read", 2}},
        {{"send",
          {{"id", "limits"}, {"result", {{"rateLimits", {{"primary", {{"usedPercent", 12}}}}}, {"planType", "x"}}}}}},
        {{"send", models_page(100, 100, "c2")}},
        {{"read", 1}},
        {{"send", models_page(200, 50, "")}},
    }));
    auto info = brindlex::catalogs::codex_info(tool.path, true);
    ASSERT_TRUE(info.ok()) << info.message();
    // The three pages hold 100 + 100 + 50 = 250 records, of which one is left out.
    EXPECT_EQ((*info)["models"].size(), 249u);  // m1 is hidden
    EXPECT_EQ((*info)["models"][0]["id"], "m0");
    EXPECT_EQ((*info)["models"][1]["id"], "m2");
    // Only the two named members are taken from the limits answer: `planType` disappears, and the
    // absent `rateLimitsByLimitId` is written as null.
    EXPECT_EQ((*info)["limits"].dump(), R"({"rateLimits":{"primary":{"usedPercent":12}},"rateLimitsByLimitId":null})");
    EXPECT_FALSE(info->contains("modelError"));
    EXPECT_FALSE(info->contains("usageError"));
    // `models` comes before `limits` in the result even though the limits were answered before the
    // last two pages.
    std::vector<std::string> keys;
    for (const auto& [key, _] : info->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"models", "limits"}));

    auto written = tool.written();
    // The peer's read steps add up to the same number: 1 + 3 + 2 + 1 = 7.
    ASSERT_EQ(written.size(), 7u);
    EXPECT_EQ(written[1].dump(), R"({"method":"initialized","params":{}})");
    EXPECT_EQ(written[2].dump(),
              R"({"id":"models","method":"model/list","params":{"includeHidden":false,"limit":100}})");
    EXPECT_EQ(written[3].dump(), R"({"id":"limits","method":"account/rateLimits/read","params":{}})");
    // The tool's own request is refused with its id returned as the number 4. The notification has
    // no id and gets no answer, so the next line is already a page request.
    EXPECT_EQ(written[4].dump(),
              R"({"error":{"code":-32601,"message":"Brindlex does not handle this request"},"id":4})");
    // A follow-up page sends the cursor and the limit but not `includeHidden`, which only the
    // first request has.
    EXPECT_EQ(written[5].dump(), R"({"id":"models","method":"model/list","params":{"cursor":"c1","limit":100}})");
    EXPECT_EQ(written[6].dump(), R"({"id":"models","method":"model/list","params":{"cursor":"c2","limit":100}})");
}

// Every page offers a further cursor, so only the number of records can end the exchange. After
// nine pages there are 900 and another page is requested; after the tenth there are 1000 and the
// reading stops.
TEST_F(CodexInfo, StopsAskingForPagesPastNineHundredNinetyNine) {
    // Without usage there is no limits request, so two lines follow the handshake here instead of
    // three.
    json steps = json::array({{{"read", 1}}, {{"send", {{"id", "init"}, {"result", json::object()}}}}, {{"read", 2}}});
    for (int page = 0; page < 10; ++page) {
        json one = models_page(page * 100 + 2, 100, "more");  // none hidden
        steps.push_back({{"send", one}});
        // Nine of these reads take a request for the next page. The tenth gets none, because the
        // client stops after the tenth page.
        steps.push_back({{"read", 1}});
    }
    ScriptedTool tool(steps);
    auto info = brindlex::catalogs::codex_info(tool.path, false);
    ASSERT_TRUE(info.ok()) << info.message();
    EXPECT_EQ((*info)["models"].size(), 1000u);
    EXPECT_FALSE(info->contains("modelError"));
    // When usage wasn't asked for, the result has neither limits nor a usage error; the absence of
    // both keys tells this apart from a failed read.
    EXPECT_FALSE(info->contains("limits"));
    EXPECT_FALSE(info->contains("usageError"));
    EXPECT_EQ(tool.written().size(), 3u + 9u);  // initialize, initialized, the first page, then pages 2 to 10
}

// Only a refused `initialize` fails the call as a whole, with the tool's message. Later trouble
// leaves the call successful and puts a text in `modelError` or `usageError`, so one list can
// still be shown when the other is missing. An error object without a message, like {"code":1},
// gives "The Codex request failed".
TEST_F(CodexInfo, FailuresAndMissingAnswers) {
    struct Case {
        const char* name;
        json steps;
        bool usage;
        std::string expected;  // the result, or "!" and the failure text
    } cases[] = {
        {"exits at once", json::array({{{"exit", 0}}}), true,
         R"({"models":[],"modelError":"Couldn't read the Codex model list","usageError":"Couldn't read Codex usage"})"},
        {"exits at once without usage", json::array({{{"exit", 0}}}), false,
         R"({"models":[],"modelError":"Couldn't read the Codex model list"})"},
        {"initialize refused",
         json::array({{{"read", 1}}, {{"send", {{"id", "init"}, {"error", {{"message", "Not signed in"}}}}}}}), true,
         "!Not signed in"},
        {"errors for both",
         json::array({{{"read", 1}},
                      {{"send", {{"id", "init"}, {"result", json::object()}}}},
                      {{"read", 3}},
                      {{"send", {{"id", "models"}, {"error", {{"code", 1}}}}}},
                      {{"send", {{"id", "limits"}, {"error", {{"message", "auth required"}}}}}}}),
         true, R"({"models":[],"modelError":"The Codex request failed","usageError":"auth required"})"},
        {"limits never answered",
         json::array({{{"read", 1}},
                      {{"send", {{"id", "init"}, {"result", json::object()}}}},
                      {{"read", 3}},
                      {{"send", models_page(0, 1, "")}},
                      {{"hang", true}}}),
         true,
         R"({"models":[{"id":"m0","label":null,"default":null,"defaultEffort":null,"efforts":[]}],"usageError":"Couldn't read Codex usage"})"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTool tool(c.steps);
        // The last case has a peer that answers the models and then goes quiet. Passing one second
        // as the time limit keeps that case short.
        auto info = brindlex::catalogs::codex_info(tool.path, c.usage, 1s);
        if (c.expected[0] == '!') {
            ASSERT_FALSE(info.ok());
            EXPECT_EQ(info.message(), c.expected.substr(1));
        } else {
            ASSERT_TRUE(info.ok()) << info.message();
            EXPECT_EQ(info->dump(), c.expected);
        }
    }
}

// A tool that has closed its input when a request is written (a tool that exits at once does
// it by chance before the first one) gives the missing lists, not the broken pipe. This one
// answers the first request after closing its input, so the next ones find no reader.
TEST_F(CodexInfo, AToolThatStoppedReadingGivesTheMissingLists) {
    TempDir dir;
    std::string path = dir / "tool";
    // The order of the script's steps matters. Input is closed before the answer goes out, so
    // whatever is written in reply to it finds a closed pipe. The short sleep keeps the output
    // open meanwhile, so that the end of the output isn't what the client meets first.
    brindlex::test::write_file(path, "#!/bin/sh\nexec 0<&-\nprintf '{\"id\":\"init\",\"result\":{}}\\n'\nsleep 0.3\n",
                               0755);
    auto info = brindlex::catalogs::codex_info(path, true, 5s);
    ASSERT_TRUE(info.ok()) << info.message();
    EXPECT_EQ(info->dump(),
              R"({"models":[],"modelError":"Couldn't read the Codex model list","usageError":"Couldn't read Codex usage"})");
}

// An empty or blank path falls back to the tool's usual name, as the messages for "" and "  "
// show. A path that was filled in is quoted as it was typed, with "~" left as it is.
TEST(Catalogs, ToolsThatCannotBeFound) {
    TempDir empty;
    // With PATH naming only an empty directory, the usual names can't be found even on a machine
    // that has the tools installed.
    ScopedEnv path("PATH", empty.path());
    struct Case {
        // The readers share this one signature, except codex_info, which also needs its usage flag
        // and is therefore wrapped in a lambda.
        std::function<brindlex::Result<ordered_json>(const std::optional<std::string>&)> read;
        std::string binary;
        std::string expected;
    } cases[] = {
        {[](const auto& b) { return brindlex::catalogs::codex_info(b, false); }, "",
         "Can't run codex. Check its path in Settings \u2192 Agents."},
        {brindlex::catalogs::claude_models, "  ", "Can't run claude. Check its path in Settings \u2192 Agents."},
        {brindlex::catalogs::agy_models, "~/bin/agy", "Can't run ~/bin/agy. Check its path in Settings \u2192 Agents."},
        {brindlex::catalogs::agy_usage, "/no/such/agy",
         "Can't run /no/such/agy. Check its path in Settings \u2192 Agents."},
    };
    for (auto& c : cases) {
        auto result = c.read(c.binary);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), c.expected);
    }
}

// Arguments are checked one after the other, `binary` before `usage`, and the first bad one is
// reported: an empty object names `binary` only. The last case has valid arguments and gets as far
// as starting the tool, so its message comes from the reader and not from the argument check.
TEST(Catalogs, CommandArguments) {
    brindlex::CommandTable table;
    brindlex::register_catalogs_commands(table);
    struct Case {
        const char* command;
        json args;
        std::string expected;
    } cases[] = {
        {"codex_info", json::object(),
         "invalid args `binary` for command `codex_info`: command codex_info missing required key binary"},
        {"codex_info",
         {{"binary", "/x"}},
         "invalid args `usage` for command `codex_info`: command codex_info missing required key usage"},
        {"codex_info",
         {{"binary", "/x"}, {"usage", "yes"}},
         "invalid args `usage` for command `codex_info`: invalid type: string \"yes\", expected a boolean"},
        {"claude_models",
         {{"binary", 3}},
         "invalid args `binary` for command `claude_models`: invalid type: integer `3`, expected a string"},
        {"agy_models", json::object(),
         "invalid args `binary` for command `agy_models`: command agy_models missing required key binary"},
        {"agy_usage",
         {{"binary", "/no/such/agy"}},
         "Can't run /no/such/agy. Check its path in Settings \u2192 Agents."},
    };
    for (const auto& c : cases) {
        const auto* spec = table.find(c.command);
        ASSERT_NE(spec, nullptr) << c.command;
        EXPECT_EQ(spec->runs, brindlex::Runs::Task);
        auto result = spec->body(brindlex::CommandCall{c.command, c.args, "main"});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), c.expected);
    }
}

TEST(Catalogs, ClaudeModelsFromAScriptedCli) {
    // The plain text "warming up" comes ahead of the answer and has to be skipped. The extra pair
    // of braces around the model makes `models` an array with one object in it.
    ScriptedTool tool(json::array({
        {{"read", 1}},
        {{"raw", "warming up"}},
        {{"send",
          {{"type", "control_response"},
           {"response",
            {{"subtype", "success"},
             {"request_id", "brindlex-init"},
             {"response", {{"models", {{{"value", "opus"}, {"displayName", "Opus"}}}}}}}}}}},
    }));
    auto models = brindlex::catalogs::claude_models(tool.path);
    ASSERT_TRUE(models.ok()) << models.message();
    EXPECT_EQ(
        models->dump(),
        R"([{"value":"opus","displayName":"Opus","resolvedModel":null,"supportsEffort":null,"supportedEffortLevels":null}])");
    // The peer's raw log is compared here, line feed included, which shows that one request is
    // written and nothing after it.
    EXPECT_EQ(tool.peer.written(),
              R"({"request":{"subtype":"initialize"},"request_id":"brindlex-init","type":"control_request"})"
              "\n");

    // This tool reports an error and then exits with status 1. The caller gets the fixed text,
    // with neither the tool's "x" nor the exit status in it.
    ScriptedTool failing(
        json::array({{{"read", 1}},
                     {{"send",
                       {{"type", "control_response"},
                        {"response", {{"subtype", "error"}, {"request_id", "brindlex-init"}, {"error", "x"}}}}}},
                     {{"exit", 1}}}));
    auto refused = brindlex::catalogs::claude_models(failing.path);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "Claude Code did not report its model list");
}

TEST(Catalogs, AntigravityListingsFromStandIns) {
    TempDir dir;
    std::string models = dir / "agy-models";
    // The script exits with status 2 unless its first argument is `models`, so a successful
    // listing also proves the command line. The doubled backslashes leave \t and \n for the
    // shell's printf to turn into a tab and a line feed.
    brindlex::test::write_file(
        models,
        "#!/bin/sh\n[ \"$1\" = models ] || exit 2\nprintf 'ID\\tLABEL\\ngemini-pro\\tGemini Pro\\nmy model\\tX\\n'\n",
        0755);
    auto listed = brindlex::catalogs::agy_models(models);
    ASSERT_TRUE(listed.ok()) << listed.message();
    EXPECT_EQ(listed->dump(), R"([["ID","LABEL"],["gemini-pro","Gemini Pro"]])");

    std::string usage = dir / "agy-usage";
    brindlex::test::write_file(
        usage,
        "#!/bin/sh\n[ \"$1 $2\" = \"usage --json\" ] || exit 2\necho '{\"command\":{\"data\":{\"groups\":[]}}}'\n",
        0755);
    auto groups = brindlex::catalogs::agy_usage(usage);
    ASSERT_TRUE(groups.ok()) << groups.message();
    // An empty array of groups is a successful answer; it is a missing one that gives "No account
    // quotas available".
    EXPECT_EQ(groups->dump(), "[]");

    std::string broken = dir / "agy-broken";
    // The tool prints nothing on its output and fails with status 3. What it wrote to its error
    // stream becomes the failure text, without the line feed.
    brindlex::test::write_file(broken, "#!/bin/sh\necho 'Not signed in' >&2\nexit 3\n", 0755);
    auto failed = brindlex::catalogs::agy_usage(broken);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "Not signed in");
}

// The real tools, offline: Codex lists its built-in models and cannot read limits without an
// account; Claude Code reports its models without any model request.
TEST(Catalogs, RealToolsOffline) {
    BRINDLEX_LOOPBACK_ONLY();
    brindlex::test::ignore_sigpipe();
    TempDir root(true);
    // The directories are made before the variables name them, and the variables are set before
    // either tool starts, because a child process takes its environment at the start.
    std::filesystem::create_directories(root / "codex-home");
    std::filesystem::create_directories(root / "tmp");
    std::filesystem::create_directories(root / "home");
    brindlex::test::write_file(root / "codex-home/config.toml", "[features]\nplugins = false\n");
    // With HOME and CODEX_HOME inside the temporary directory, the tools don't pick up the
    // settings or the sign-in of the user who runs the tests. Without this the usage error
    // expected below could be missing on a machine with an account.
    ScopedEnv home("HOME", root / "home");
    ScopedEnv codex_home("CODEX_HOME", root / "codex-home");
    ScopedEnv tmp("TMPDIR", root / "tmp");
    ScopedEnv no_traffic("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");

    auto info = brindlex::catalogs::codex_info(brindlex::test::codex_cli(), true);
    ASSERT_TRUE(info.ok()) << info.message();
    // An ASSERT, because the next line reads the first element.
    ASSERT_FALSE((*info)["models"].empty()) << info->dump();
    EXPECT_TRUE((*info)["models"][0]["id"].is_string());
    EXPECT_FALSE(info->contains("modelError")) << info->dump();
    EXPECT_TRUE(info->contains("usageError")) << info->dump();

    auto models = brindlex::catalogs::claude_models(brindlex::test::claude_cli());
    ASSERT_TRUE(models.ok()) << models.message();
    ASSERT_FALSE(models->empty());
    EXPECT_TRUE((*models)[0]["value"].is_string()) << models->dump();
}

}  // namespace
