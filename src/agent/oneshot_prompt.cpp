// One-shot prompts: command lines per provider, the timed or plain run, reading the answer.
#include "agent/oneshot_prompt.h"

#include <nlohmann/json.hpp>

#include "agent/request/agent_binary.h"
#include "util/process/runner.h"
#include "util/temp_folder.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Limits title runs only; other one-shot prompts may take as long as they need.
constexpr unsigned kTitleTimeoutSeconds = 30;

// An absent or empty model adds no option, which leaves the choice to the CLI. Option and value
// form one argument, so "x" gives "--model=x".
std::vector<std::string> with_model(std::vector<std::string> args, const std::optional<std::string>& model) {
    if (model && !model->empty()) args.push_back("--model=" + *model);
    return args;
}

}  // namespace

std::string oneshot_prompt_text(const std::string& prompt, const std::string& input) {
    return prompt + "\n\n<input>\n" + input + "\n</input>\n";
}

// The provider name must match exactly, or the result is nullopt. For claude and codex the text
// travels on stdin; for antigravity it is part of the arguments and stdin_text stays empty.
std::optional<OneshotCommand> oneshot_command(const OneshotRequest& request) {
    std::string text = oneshot_prompt_text(request.prompt, request.input);
    if (request.provider == "claude")
        return OneshotCommand{
            with_model({"-p", "--output-format", "text", "--tools", "", "--no-session-persistence"}, request.model),
            text};
    if (request.provider == "codex") {
        // Always read-only, whatever the thread's access level.
        auto args = with_model({"exec", "--json", "--ephemeral", "--skip-git-repo-check", "--sandbox", "read-only"},
                               request.model);
        // "-" makes codex read the prompt from stdin. It is added after with_model so that it
        // follows the options.
        args.push_back("-");
        return OneshotCommand{std::move(args), text};
    }
    if (request.provider == "antigravity")
        return OneshotCommand{
            with_model({"--output-format", "text", "--mode", "plan", "--print=" + text}, request.model), std::nullopt};
    return std::nullopt;
}

// Reads one JSON event per line and returns the text of the first completed agent message. A
// completed "reasoning" item, say, is passed over; an "agent_message" item with text "Hi" after it
// yields "Hi".
Result<std::string> codex_agent_message(const std::string& events) {
    std::size_t start = 0;
    while (start < events.size()) {
        std::size_t end = events.find('\n', start);
        // A last line without a newline still counts: end becomes the size, start one more, and
        // the loop ends.
        if (end == std::string::npos) end = events.size();
        std::string_view line(events.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // With exceptions off, a blank or non-JSON line comes back as discarded and is skipped
        // instead of ending the search.
        auto event = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
        if (event.is_discarded() || !event.is_object()) continue;
        auto type = event.find("type");
        auto item = event.find("item");
        if (type == event.end() || *type != "item.completed" || item == event.end() || !item->is_object()) continue;
        auto item_type = item->find("type");
        if (item_type == item->end() || *item_type != "agent_message") continue;
        auto text = item->find("text");
        if (text != item->end() && text->is_string()) return text->get<std::string>();
        // An agent message without string text ends the search in failure; later messages are not
        // tried.
        break;
    }
    return fail("Codex returned no text");
}

Result<std::string> agent_oneshot(const OneshotRequest& request) {
    std::string program = TRY(resolve_agent_binary(request.provider, request.binary));
    auto command = oneshot_command(request);
    if (!command) return fail("Unknown agent");

    CommandOutput output;
    // The folder must outlive the run, so it lives in this block until the output is in.
    // `request.cwd` is ignored here.
    if (request.for_title) {
        // A fresh, empty folder, so the title run cannot read the project.
        TempFolder folder = TRY(TempFolder::create());
        TimedRun run;
        run.program = program;
        run.args = command->args;
        run.timeout_seconds = kTitleTimeoutSeconds;
        run.stdin_bytes = command->stdin_text;
        run.cwd = folder.path();
        output = TRY(run_command(run));
    } else {
        output = TRY(run_cli_no_timeout(program, command->args, request.cwd, command->stdin_text));
    }
    std::string out = TRY(output_message(output, program));
    // Codex prints events, so its answer is picked out of them and returned untrimmed; the others
    // print the answer itself.
    if (request.provider == "codex") return codex_agent_message(out);
    return std::string(trim_whitespace(out));
}

}  // namespace brindlex
