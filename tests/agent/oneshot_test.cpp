// One-shot prompts with fake agent command-line tools: the command lines, the text the agent
// receives, where it runs, and how its answer is read.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/request/agent_binary.h"
#include "agent/oneshot_prompt.h"
#include "data/agent/run_events.h"
#include "lib/command.h"
#include "support/test_support.h"

namespace brindlex {
namespace {

using nlohmann::json;

// Runs one-shot prompts against a fake shell tool that notes its arguments, input and working
// folder and prints a prepared answer. The fixture tells the tool through environment variables
// where both files are, so a test writes the answer first, then calls agent_oneshot, then reads
// the records. Arguments are recorded with a NUL after each, which keeps line breaks and empty
// arguments intact when they are split again. The last tests leave the prompt aside and cover the
// search for the executable and the decoding of the command's arguments.
std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // For "-p", NUL, NUL the cuts fall at 2 and 3 and give "-p" and an empty string. Text after
    // the last NUL is dropped, so a list ending in NUL gains no extra entry.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\0') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// The order of the members matters: the paths are built from dir, and the environment variables
// from the paths.
struct OneshotFixture : ::testing::Test {
    test::TempDir dir;
    std::string record = dir / "record";
    std::string answer = dir / "answer";
    test::ScopedEnv record_env{"BRINDLEX_TEST_RECORD", record};
    test::ScopedEnv answer_env{"BRINDLEX_TEST_ANSWER", answer};
    std::string fake = test::fixture("fake_oneshot.sh");

    OneshotRequest request(const std::string& provider) {
        OneshotRequest r;
        r.provider = provider;
        r.prompt = "Name this thread.";
        // The angle brackets show that the input goes into the prompt as it is, without escaping.
        r.input = "fix the <build>";
        r.binary = fake;
        r.cwd = dir.path();
        return r;
    }
    std::vector<std::string> args() { return split_nul(test::read_file(record + ".args")); }
};

TEST_F(OneshotFixture, ClaudeGetsThePromptOnItsInputAndAnswersTrimmed) {
    test::write_file(answer, "\n  Fix the build \n\n");
    auto r = request("claude");
    // The leading space must come through in the --model argument: the answer is trimmed, the
    // model name is not.
    r.model = " haiku";
    auto text = agent_oneshot(r);
    ASSERT_TRUE(text.ok()) << text.message();
    EXPECT_EQ(*text, "Fix the build");
    EXPECT_EQ(args(), (std::vector<std::string>{"-p", "--output-format", "text", "--tools", "",
                                                "--no-session-persistence", "--model= haiku"}));
    EXPECT_EQ(test::read_file(record + ".stdin"), "Name this thread.\n\n<input>\nfix the <build>\n</input>\n");
    // The temporary folder may be reached through a symbolic link, so its resolved path is
    // compared.
    EXPECT_EQ(test::read_file(record + ".cwd"), std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST_F(OneshotFixture, AntigravityGetsThePromptAsOneArgumentInPlanMode) {
    test::write_file(answer, "  Title\n");
    auto r = request("antigravity");
    r.model = "";
    auto text = agent_oneshot(r);
    ASSERT_TRUE(text.ok()) << text.message();
    EXPECT_EQ(*text, "Title");
    EXPECT_EQ(args(), (std::vector<std::string>{"--output-format", "text", "--mode", "plan",
                                                "--print=Name this thread.\n\n<input>\nfix the <build>\n</input>\n"}));
    // The whole prompt travels in the --print argument, so nothing may be written to the tool's
    // input.
    EXPECT_EQ(test::read_file(record + ".stdin"), "");
}

TEST_F(OneshotFixture, CodexAnswersWithItsFirstAgentMessage) {
    // The reader has to get past a line that is not JSON, one with a carriage return and a
    // reasoning item. It then takes the first agent message, untrimmed, and ignores the later one.
    test::write_file(answer,
                     "not json\n"
                     "{\"type\":\"thread.started\"}\r\n"
                     "{\"type\":\"item.completed\",\"item\":{\"type\":\"reasoning\",\"text\":\"hmm\"}}\n"
                     "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"  Keep  \\n\"}}\n"
                     "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"later\"}}\n");
    auto r = request("codex");
    r.model = "gpt-5";
    auto text = agent_oneshot(r);
    ASSERT_TRUE(text.ok()) << text.message();
    EXPECT_EQ(*text, "  Keep  \n");
    EXPECT_EQ(args(), (std::vector<std::string>{"exec", "--json", "--ephemeral", "--skip-git-repo-check", "--sandbox",
                                                "read-only", "--model=gpt-5", "-"}));
    EXPECT_EQ(test::read_file(record + ".stdin"), "Name this thread.\n\n<input>\nfix the <build>\n</input>\n");

    // The first agent message decides even when it has no text: the search does not go on to
    // "later" but reports an error.
    test::write_file(answer,
                     "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\"}}\n"
                     "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"later\"}}\n");
    EXPECT_EQ(agent_oneshot(r).message(), "Codex returned no text");
    test::write_file(answer, "");
    EXPECT_EQ(agent_oneshot(r).message(), "Codex returned no text");
}

TEST_F(OneshotFixture, TitlesRunInAnEmptyFolderThatIsGoneAfterwards) {
    test::write_file(answer, "Title");
    test::write_file(dir / "project-file", "");
    auto r = request("claude");
    r.for_title = true;
    auto text = agent_oneshot(r);
    ASSERT_TRUE(text.ok()) << text.message();
    std::string cwd = test::read_file(record + ".cwd");
    // The recorded folder ends with a line break, which has to go before it can serve as a path.
    cwd.pop_back();
    EXPECT_NE(cwd, std::filesystem::canonical(dir.path()).string());
    // rfind with position 0 only matches at the start, so this tests for a prefix.
    EXPECT_EQ(std::filesystem::path(cwd).filename().string().rfind(".tmp", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(cwd));
}

TEST_F(OneshotFixture, AFailingToolGivesItsErrorOutput) {
    test::write_file(answer, "partial answer\n");
    test::ScopedEnv status("BRINDLEX_TEST_STATUS", std::string("2"));
    {
        // With error output present, that is the message, trimmed. Once this scope ends the
        // variable is gone, and the second call falls back to the tool's standard output.
        test::ScopedEnv err("BRINDLEX_TEST_STDERR", std::string("  Not logged in \n"));
        EXPECT_EQ(agent_oneshot(request("claude")).message(), "Not logged in");
    }
    EXPECT_EQ(agent_oneshot(request("claude")).message(), "partial answer");
}

TEST_F(OneshotFixture, FindingTheAgentExecutable) {
    test::TempDir bin;
    std::filesystem::copy_file(fake, bin / "claude");
    std::filesystem::permissions(bin / "claude", std::filesystem::perms(0755));
    // PATH now begins with the folder holding the copied tool, so that copy is found before any
    // system one.
    test::ScopedEnv path("PATH", test::path_before_system(bin.path()));
    EXPECT_EQ(*resolve_agent_binary("claude", std::nullopt), bin / "claude");
    // A setting of nothing but blanks counts as no setting, so the search falls back to PATH.
    EXPECT_EQ(*resolve_agent_binary("claude", std::string(" \t ")), bin / "claude");
    EXPECT_EQ(resolve_agent_binary("codex", std::string(" ")).message(),
              "Can't run codex. Check its path in Settings \xE2\x86\x92 Agents.");
    // The provider's name and its executable differ here: antigravity is looked up as agy.
    EXPECT_EQ(resolve_agent_binary("antigravity", std::nullopt).message(),
              "Can't run agy. Check its path in Settings \xE2\x86\x92 Agents.");
    EXPECT_EQ(resolve_agent_binary("gemini", std::nullopt).message(), "Unknown agent");

    test::TempDir home;
    test::ScopedEnv home_env("HOME", home.path());
    std::filesystem::create_directories(home / "tools");
    std::filesystem::copy_file(fake, home / "tools/my-claude");
    std::filesystem::permissions(home / "tools/my-claude", std::filesystem::perms(0755));
    // Blanks around the setting are removed and ~ stands for the HOME set above.
    EXPECT_EQ(*resolve_agent_binary("claude", std::string(" ~/tools/my-claude ")), home / "tools/my-claude");
    // The message repeats the path as the user typed it, with ~ not expanded.
    EXPECT_EQ(resolve_agent_binary("claude", std::string("~/tools/missing")).message(),
              "Can't run ~/tools/missing. Check its path in Settings \xE2\x86\x92 Agents.");
    // A relative path never counts, even when it exists from here.
    EXPECT_FALSE(resolve_agent_binary("claude", std::string("./claude")).ok());
}

TEST_F(OneshotFixture, TheCommandDecodesItsArguments) {
    test::write_file(answer, " Done ");
    const CommandSpec* command = test::all_commands().find("agent_oneshot");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->runs, Runs::Task);
    // Null is accepted for the optional arguments, whereas leaving out "input" fails below.
    json args = {{"provider", "claude"}, {"prompt", "p"},       {"input", "i"},     {"binary", fake},
                 {"model", nullptr},     {"forTitle", nullptr}, {"cwd", dir.path()}};
    auto result = command->body(CommandCall{"agent_oneshot", args, "main"});
    ASSERT_TRUE(result.ok()) << result.message();
    // The command answers with JSON text, so the trimmed answer comes back in quotes.
    EXPECT_EQ(std::get<JsonText>(*result).text, "\"Done\"");
    args.erase("input");
    EXPECT_EQ(command->body(CommandCall{"agent_oneshot", args, "main"}).message(),
              "invalid args `input` for command `agent_oneshot`: command agent_oneshot missing required key input");
}

}  // namespace
}  // namespace brindlex
