// The installer mode: no settings are read, so only tools missing from every known place are
// installed, Homebrew is never used, and a stop signal ends the run through the stop flag.
#include "ee/cli/ee_setup_mode.h"

#include "ee/cli/front_end.h"

namespace brindlex::ee {
namespace {

// "missing" installs everything not found; the three tool words install that one.
struct Selection {
    std::optional<Tool> only;
};

std::optional<Selection> select_tools(std::string_view operand) {
    if (operand == "missing") return Selection{std::nullopt};
    if (auto tool = tool_from_word(operand)) return Selection{*tool};
    return std::nullopt;
}

}  // namespace

std::string ee_setup_summary_json(const std::vector<Tool>& installed) {
    return nlohmann::json{{"installed", installed_tools_json(installed)}}.dump();
}

int run_ee_setup_mode(const std::vector<std::string>& operands, const EeSetupServices& services, CliStreams streams) {
    auto decision = take_single_operand(operands, kEeSetupUsage, streams);
    if (decision.exit_status) return *decision.exit_status;

    auto fail_with = [&](std::string_view text) {
        (void)write_line(streams.err, text);
        return 1;
    };

    if (auto installed = services.install_stop_handlers(); !installed) return fail_with(installed.message());

    auto selection = select_tools(decision.operand);
    if (!selection) return fail_with(kSelectToolText);

    auto installed =
        services.install(Paths{}, selection->only, /*allow_brew=*/false, cli_stop_flag(), install_progress_printer);
    if (!installed) return fail_with(installed.message());
    if (auto written = write_line(streams.out, ee_setup_summary_json(*installed)); !written)
        return fail_with(written.message());
    return 0;
}

}  // namespace brindlex::ee
