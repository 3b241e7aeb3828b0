// ImageMagick 6 behind the JPEG conversion of attached screenshots.
#include "platform/image_convert.h"

#include "util/process/runner.h"

namespace brindlex::platform {
namespace {
// The real tool, not whatever `convert` is first on PATH.
constexpr const char* kImageTool = "/usr/bin/convert-im6.q16";
}  // namespace

Result<int> convert_to_jpeg(const JpegConversion& conversion) {
    TimedRun run;
    run.program = kImageTool;
    run.args = {
        // "[0]": the first frame only, so an animated WebP or a HEIF collection gives one file.
        conversion.source_format + ":" + conversion.source + "[0]",
        "-resize",
        conversion.longest_side + "x" + conversion.longest_side + ">",
        "-quality",
        std::to_string(conversion.quality),
        "jpeg:" + conversion.output,
    };
    run.cwd = conversion.folder;
    run.timeout_seconds = conversion.timeout_seconds;
    auto output = TRY(run_command(run));
    return output.status;
}

}  // namespace brindlex::platform
