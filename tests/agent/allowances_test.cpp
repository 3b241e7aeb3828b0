// Allowance offers: which permission requests may be remembered, and their keys checked against
// a computation written apart from this code (Python's json, hashlib and base64).
#include <gtest/gtest.h>

#include <filesystem>

#include "allowances/allowance.h"
#include "data/agent/run_events.h"
#include "support/test_support.h"

namespace brindlex {
namespace {

using nlohmann::json;

struct AllowanceFixture : ::testing::Test {
    test::TempDir dir;
    // Built from dir, so dir has to be declared before it.
    std::string project = dir / "p";
    void SetUp() override {
        std::filesystem::create_directories(project + "/src");
        // The name begins with the project's own name, so a test that compares path text without a
        // separator would take this folder to be inside the project.
        std::filesystem::create_directories(dir / "p-sibling");
        // The link lies inside the project but leads out of it, which shows up only once the path
        // is resolved.
        std::filesystem::create_symlink(dir / "p-sibling", project + "/out-link");
        test::write_file(project + "/notes.txt", "x");
        test::write_file(project + "/.env", "SECRET=1");
        test::write_file(dir / "p-sibling/readme.md", "elsewhere");
    }

    // Leaves binary and workspace unset; tests that need them set them on the returned copy.
    TurnRequest run(const std::string& provider, const std::string& access = "auto") const {
        TurnRequest req;
        req.thread_id = "t";
        req.run_id = "r";
        req.provider = provider;
        req.cwd = project;
        req.access = access;
        req.prompt = "x";
        return req;
    }

    // The change replaces or adds whole top-level members of params. It can't remove one, so a
    // test that needs a member gone erases it from the result. The note mixes control characters,
    // non-ASCII text, quotes and a backslash, so a key matches only if strings are escaped in the
    // same way on both sides.
    json codex_line(json params_change = json::object()) const {
        json params = {{"itemId", "item-1"},
                       {"threadId", "th"},
                       {"turnId", "tu"},
                       {"approvalId", "ap-1"},
                       {"reason", "needs it"},
                       {"startedAtMs", 1700000000000},
                       {"cwd", project + "/src"},
                       {"command", "npm test -- --grep \"caf\xC3\xA9\""},
                       {"commandActions", {{{"type", "unknown"}, {"command", "npm test"}}}},
                       {"proposedExecpolicyAmendment", {"npm", "test"}},
                       {"note", "tab\there \x01 \xE2\x9C\x93 / \"q\" \\"}};
        // An argument written as {} becomes a null json, not an empty object, and update would
        // throw on it. Null therefore means no change.
        if (params_change.is_object()) params.update(params_change);
        return {{"id", 4}, {"method", "item/commandExecution/requestApproval"}, {"params", params}};
    }

    json claude_line(const std::string& tool, json input) const {
        return {{"type", "control_request"},
                {"request_id", "req-1"},
                {"request", {{"subtype", "can_use_tool"}, {"tool_name", tool}, {"input", std::move(input)}}}};
    }

    // Hands the request and the line to a Python script, which works out the key by itself. An
    // unset binary or workspace is passed as an explicit null. The script runs at the time of the
    // call, so the folders must already be in the state to be tested.
    std::string independent_key(const TurnRequest& req, const json& line) const {
        json given = {{"provider", req.provider}, {"access", req.access}, {"cwd", req.cwd}, {"line", line}};
        given["binary"] = req.binary ? json(*req.binary) : json(nullptr);
        given["workspace"] =
            req.workspace ? json{{"root", req.workspace->root}, {"folder", req.workspace->folder}} : json(nullptr);
        auto result = test::run_process({"/usr/bin/python3", test::fixture("allowance_key.py"), given.dump()});
        EXPECT_EQ(result.status, 0) << result.err;
        std::string key = result.out;
        while (!key.empty() && key.back() == '\n') key.pop_back();
        return key;
    }

    // Gives the offer object, or null when the request may not be remembered.
    static json offer_of(const TurnRequest& req, const json& line) {
        return offer_allowance(req, line)[kAllowanceMember];
    }
};

TEST_F(AllowanceFixture, CodexCommandKeyMatchesAnIndependentComputation) {
    TurnRequest req = run("codex");
    req.binary = "~/bin/codex";
    json line = codex_line();
    // A value already present under this member must be overwritten and must not enter the key,
    // which is compared with one computed from the line without it.
    line[kAllowanceMember] = "replaced";
    json offered = offer_allowance(req, line);
    const json& offer = offered[kAllowanceMember];
    ASSERT_TRUE(offer.is_object()) << offered.dump();
    // Compares the full text, so an extra or missing member in the offer fails as well. Objects
    // are written sorted by key, so the order given here does not matter.
    EXPECT_EQ(offer.dump(), json({{"access", "auto"},
                                  {"key", independent_key(req, codex_line())},
                                  {"label", "npm test -- --grep \"caf\xC3\xA9\""},
                                  {"provider", "codex"}})
                                .dump());
    EXPECT_EQ(offer["key"].get<std::string>().size(), 43u);
    // The rest of the line is forwarded unchanged.
    offered.erase(kAllowanceMember);
    EXPECT_EQ(offered, codex_line());
}

TEST_F(AllowanceFixture, ClaudeKeysMatchAnIndependentComputation) {
    TurnRequest req = run("claude", "edits");
    req.workspace = Focus{dir / "p", "src"};
    json bash = claude_line("Bash", {{"command", "ls -la src"}, {"description", "List"}, {"timeout", 120000}});
    json offer = offer_of(req, bash);
    ASSERT_TRUE(offer.is_object());
    EXPECT_EQ(offer["key"], independent_key(req, bash));
    EXPECT_EQ(offer["access"], "edits");

    std::filesystem::create_symlink(project + "/notes.txt", project + "/notes-link");
    json read = claude_line("Read", {{"file_path", project + "/notes-link"}, {"limit", 20}});
    json read_offer = offer_of(req, read);
    ASSERT_TRUE(read_offer.is_object());
    // The request names the link, but the label names the file it leads to, so the user sees what
    // will be read. The expected path is made canonical too, because the temporary folder may
    // itself be reached through a link.
    EXPECT_EQ(read_offer["label"], "Read " + std::filesystem::canonical(project + "/notes.txt").string());
    EXPECT_EQ(read_offer["key"], independent_key(req, read));
    // A file outside the project is offered too, when its path passes the label test.
    json outside = claude_line("Read", {{"file_path", dir / "p-sibling/readme.md"}});
    EXPECT_TRUE(offer_of(req, outside).is_object());
}

TEST_F(AllowanceFixture, RequestsThatMayNotBeRememberedGetNull) {
    auto codex = [&](json change) { return codex_line(std::move(change)); };
    // Most rows change one thing about a request that would otherwise be offered. An empty list of
    // decisions refuses although a missing list does not. The relative folder "src" refuses
    // although it exists under the project.
    struct Case {
        std::string what;
        TurnRequest req;
        json line;
    } cases[] = {
        {"plan access", run("codex", "plan"), codex({})},
        {"full access", run("claude", "full"), claude_line("Bash", {{"command", "ls"}})},
        {"shell provider", run("shell"), codex({})},
        {"missing folder",
         [&] {
             auto r = run("codex");
             r.cwd = dir / "gone";
             return r;
         }(),
         codex({})},
        {"decline and cancel only", run("codex"), codex({{"availableDecisions", {"decline", "cancel"}}})},
        {"empty decisions", run("codex"), codex({{"availableDecisions", json::array()}})},
        {"sibling folder", run("codex"), codex({{"cwd", dir / "p-sibling"}})},
        {"out through a link", run("codex"), codex({{"cwd", project + "/out-link"}})},
        {"relative folder", run("codex"), codex({{"cwd", "src"}})},
        {"network", run("codex"), codex({{"networkApprovalContext", {{"host", "example.org"}}}})},
        {"extra permissions", run("codex"), codex({{"additionalPermissions", {{"fs", "rw"}}}})},
        {"stdin write", run("codex"), codex({{"kind", "writeStdin"}})},
        {"command not text", run("codex"), codex({{"command", {"ls"}}})},
        {"file change", run("codex"),
         [&] {
             json l = codex({});
             l["method"] = "item/fileChange/requestApproval";
             return l;
         }()},
        {"no sandbox", run("claude"), claude_line("Bash", {{"command", "ls"}, {"dangerouslyDisableSandbox", true}})},
        {"question", run("claude"), claude_line("AskUserQuestion", {{"questions", json::array()}})},
        {"edit tool", run("claude"), claude_line("Edit", {{"file_path", project + "/notes.txt"}})},
        {"read of a folder", run("claude"), claude_line("Read", {{"file_path", project + "/src"}})},
        {"read relative", run("claude"), claude_line("Read", {{"file_path", "notes.txt"}})},
        {"read .env", run("claude"), claude_line("Read", {{"file_path", project + "/.env"}})},
        {"input not an object", run("claude"), claude_line("Bash", "ls")},
    };
    for (const auto& c : cases) {
        json out = offer_allowance(c.req, c.line);
        // Checked before the value, because reading a missing member through [] also gives null
        // and would hide a line that got no member at all.
        ASSERT_TRUE(out.contains(kAllowanceMember)) << c.what;
        EXPECT_TRUE(out[kAllowanceMember].is_null()) << c.what << ": " << out[kAllowanceMember].dump();
    }
    // The counterparts of refused rows: a list that includes accept, the project folder itself as
    // the working folder, and the sandbox switch present but false are all offered.
    EXPECT_TRUE(offer_of(run("codex"), codex({{"availableDecisions", {"accept", "cancel"}}})).is_object());
    EXPECT_TRUE(offer_of(run("codex"), codex({{"cwd", project}})).is_object());
    EXPECT_TRUE(offer_of(run("claude"), claude_line("Bash", {{"command", "ls"}, {"dangerouslyDisableSandbox", false}}))
                    .is_object());
}

TEST_F(AllowanceFixture, KeysIgnoreWhatChangesPerRequestAndNothingElse) {
    TurnRequest req = run("codex");
    std::string key = offer_of(req, codex_line())["key"];
    // These members differ from one request to the next. If one of them entered the key, a
    // remembered command would not be recognised when it came again.
    for (const char* member : {"itemId", "threadId", "turnId", "approvalId", "reason", "startedAtMs"})
        EXPECT_EQ(offer_of(req, codex_line({{member, "changed"}}))["key"], key) << member;
    EXPECT_NE(offer_of(req, codex_line({{"commandActions", json::array()}}))["key"], key);
    // A member the code does not know still changes the key, so a request with something new in it
    // does not match an older allowance.
    EXPECT_NE(offer_of(req, codex_line({{"extra", 1}}))["key"], key);
    json removed = codex_line();
    removed["params"].erase("note");
    EXPECT_NE(offer_of(req, removed)["key"], key);
    TurnRequest other_binary = req;
    other_binary.binary = "/opt/codex";
    EXPECT_NE(offer_of(other_binary, codex_line())["key"], key);
    // The same command under another access mode has another key, so an allowance does not carry
    // over when the mode changes.
    TurnRequest other_access = req;
    other_access.access = "edits";
    EXPECT_NE(offer_of(other_access, codex_line())["key"], key);

    TurnRequest claude = run("claude");
    json a = claude_line("Bash", {{"command", "make"}, {"description", "Build"}});
    json b = claude_line("Bash", {{"command", "make"}, {"description", "Compile it"}});
    // The description is the agent's own wording for the same command, so it is left out of the
    // key.
    EXPECT_EQ(offer_of(claude, a)["key"], offer_of(claude, b)["key"]);

    // A folder made again under the same path is another folder.
    std::string bash_key = offer_of(claude, a)["key"];
    // Moving the old folder aside instead of deleting it keeps it on disk, so the file system
    // can't give its inode number to the new one.
    std::filesystem::rename(project, dir / "moved");
    std::filesystem::create_directories(project + "/src");
    std::string recreated = offer_of(claude, a)["key"];
    EXPECT_NE(recreated, bash_key);
    // The script runs after the folder was made again, so both sides compute the key for the new
    // folder.
    EXPECT_EQ(recreated, independent_key(claude, a));
}

TEST(AllowanceLabel, KeepsSecretsControlsAndLongTextsOut) {
    // The limit of 240 counts bytes, not characters: 237 letters and two accented ones are 239
    // characters but 241 bytes, and fail. Secret words match in any letter case and inside longer
    // words, as "keychain" shows. The NUL row passes its length because the literal would
    // otherwise end at "a", and the split before "EN" keeps the E from being read as part of the
    // hex escape.
    struct Case {
        std::string label;
        bool ok;
    } cases[] = {
        {"npm test", true},
        {std::string(240, 'x'), true},
        {std::string(241, 'x'), false},
        {std::string(236, 'x') + "\xC3\xA9\xC3\xA9", true},   // 240 bytes
        {std::string(237, 'x') + "\xC3\xA9\xC3\xA9", false},  // 241 bytes
        {"  ", false},
        {"", false},
        {"cat ~/.ssh/id_rsa", false},
        {"echo $API_KEY", false},
        {"echo $Api_Key", false},
        {"cat .env.local", false},
        {"curl https://example.org", false},
        {"echo TO\xE2\x84\xAA"
         "EN",
         false},  // KELVIN SIGN lower-cases to k: "token"
        {"grep Bearer", true},
        {"grep 'Bearer x'", false},
        {"ls\tsrc", false},
        {"ls\nrm -rf /", false},
        {std::string("a\0b", 3), false},
        {"echo \xC2\x85", false},  // NEL, a C1 control
        {"ls \xE2\x80\xAE"
         "txt.exe",
         false},                      // RIGHT-TO-LEFT OVERRIDE
        {"ls \xE2\x81\xA6x", false},  // LEFT-TO-RIGHT ISOLATE
        {"ls \xE2\x80\x8Bx", true},   // ZERO WIDTH SPACE is not in the ranges
        {"keychain", false},
        {"Read /etc/passwd", false},
        {"Read /home/me/Credentials.txt", false},
        {"echo caf\xC3\xA9", true},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports all labels that fail.
    for (const auto& c : cases) EXPECT_EQ(allowance_label_ok(c.label), c.ok) << c.label;
}

TEST(AllowanceDecisions, AcceptMustBeOffered) {
    json accept = {"accept"};
    json others = {"decline"};
    json empty = json::array();
    json text = "accept";
    // A null pointer stands for a request that lists no decisions, which does not rule out
    // accepting. An empty list does, as the last check shows.
    EXPECT_TRUE(decision_offered(nullptr));
    EXPECT_TRUE(decision_offered(&accept));
    // The bare text "accept" passes too, not just a list that holds it.
    EXPECT_TRUE(decision_offered(&text));
    EXPECT_FALSE(decision_offered(&others));
    EXPECT_FALSE(decision_offered(&empty));
}

}  // namespace
}  // namespace brindlex
