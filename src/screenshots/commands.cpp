// Commands of the screenshots module: the thumbnail when an image is attached, and the image
// itself to show again.
#include "lib/command.h"
#include "screenshots/screenshot.h"

namespace brindlex {

void register_screenshots_commands(CommandTable& table) {
    table.add("screenshot_preview", Runs::Task, [](const CommandCall& call) -> CommandResult {
        Args args(call);
        std::string path = TRY(args.required<std::string>("path"));
        auto preview = TRY(screenshot_preview(path));
        return CommandValue{JsonText{preview_json(preview)}};
    });
    table.add("screenshot_read", Runs::Task, [](const CommandCall& call) -> CommandResult {
        Args args(call);
        nlohmann::json image = TRY(args.value("image"));
        auto screenshot = decode_screenshot(image);
        if (!screenshot.ok()) return args.invalid("image", screenshot.message());
        std::string bytes = TRY(read_screenshot(*screenshot));
        return bytes_reply(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    });
}

}  // namespace brindlex
