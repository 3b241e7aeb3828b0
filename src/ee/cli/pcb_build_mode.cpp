// The board-build mode: which board, whether the tools are there, which project, then one job
// and its summary. The operand is checked here already so that a mistyped path is refused
// before any tool is looked for.
#include "ee/cli/pcb_build_mode.h"

#include <unistd.h>

#include <cerrno>

#include "ee/cli/front_end.h"
#include "ee/cli/pcb_summary.h"
#include "ee/file_kind.h"
#include "fs/git_name.h"
#include "platform/ee_tool_texts.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace brindlex::ee {
namespace {

// Relative, and every component an ordinary name: no "/" at the start, no "." or "..", no
// ".git" in any case. Repeated separators separate nothing.
bool has_only_plain_names(std::string_view path) {
    // The leading slash is tested once, before the loop, because the loop itself would take it for
    // an empty component and let it pass.
    if (path.empty() || path.front() == '/') return false;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        // An empty part passes all three tests, so "a//b.kicad_pcb" is accepted, while
        // "a/../b.kicad_pcb" is refused at its second part.
        if (part == "." || part == ".." || is_git_name(part)) return false;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return true;
}

constexpr std::string_view kBeaconSource = "Beacon.kicad_pcb";

}  // namespace

std::optional<BoardChoice> choose_board(std::string_view operand) {
    if (operand == "--beacon") return BoardChoice{std::string(kBeaconSource), Task::Beacon};
    // Only one "./" is dropped: "././a.kicad_pcb" still has a "." component and is refused below,
    // and ".//a.kicad_pcb" is left with a leading slash and refused too.
    if (operand.starts_with("./")) operand.remove_prefix(2);
    if (lowercase_extension(operand) != "kicad_pcb") return std::nullopt;
    if (!ee_file_kind(operand)) return std::nullopt;
    if (has_control_character(operand)) return std::nullopt;
    if (!has_only_plain_names(operand)) return std::nullopt;
    return BoardChoice{std::string(operand), Task::Build};
}

Result<std::string> read_current_folder() {
    std::string buffer(4096, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            // getcwd writes a terminated string into the larger buffer, so the result is cut at
            // the terminator to lose the padding.
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        // ERANGE means only that the path didn't fit, so the buffer doubles from 4096 to 8192 and
        // so on; other errors end the loop.
        if (errno != ERANGE) return os_error(errno);
        buffer.resize(buffer.size() * 2);
    }
}

std::string missing_build_tools_text() {
    // Both arguments are negated because the platform text asks what is missing, not what was
    // found.
    return platform::build_tools_missing_text(!first_kicad_app_cli(), !managed_tool_path(Tool::Router));
}

int run_pcb_build_mode(const std::vector<std::string>& operands, const PcbBuildServices& services, CliStreams streams) {
    auto decision = take_single_operand(operands, kPcbBuildUsage, streams);
    if (decision.exit_status) return *decision.exit_status;

    auto fail_with = [&](std::string_view text) {
        (void)write_line(streams.err, text);
        return 1;
    };

    // The handlers go in before the tool search and the job, so a stop signal is already handled
    // when the work starts.
    if (auto installed = services.install_stop_handlers(); !installed) return fail_with(installed.message());

    auto board = choose_board(decision.operand);
    // A single operand that names no acceptable board prints the usage but ends with 1; status 2
    // comes only from take_single_operand.
    if (!board) return fail_with(kPcbBuildUsage);

    auto tools = services.find_tools();
    if (!tools) return fail_with(services.tools_missing_text());

    auto root = services.current_folder();
    if (!root) return fail_with(root.message());
    if (!is_valid_utf8(*root)) return fail_with("Invalid project folder.");

    Job job{"cli", *root, board->source, board->task, *tools};
    auto report = services.run_job(job);
    if (!report) return fail_with(report.message());

    std::string summary = pcb_build_summary_json(summarize_pcb_build(*report, *root));
    // A finished build that is not ok still prints its summary on standard output; its log goes to
    // standard error, so the two can be read apart.
    if (!report->ok) (void)write_line(streams.err, report->log);
    // A summary that can't be written turns even a good build into status 1.
    if (auto written = write_line(streams.out, summary); !written) return fail_with(written.message());
    return report->ok ? 0 : 1;
}

}  // namespace brindlex::ee
