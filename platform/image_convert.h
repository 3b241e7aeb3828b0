// Converting an attached image to a JPEG with the system's image tool. macOS uses sips; the
// Linux layer uses ImageMagick with the input format named, so the content never picks a coder.
#pragma once

#include <string>

#include "lib/result.h"

namespace brindlex::platform {

struct JpegConversion {
    std::string folder;         // working folder of the tool; both files live in it
    std::string source;         // file name of the image inside the folder
    std::string source_format;  // "png", "jpeg", "webp" or "heic", recognised from the content
    std::string longest_side;   // decimal pixels; the result is no larger on either side
    int quality = 90;
    std::string output;  // file name of the JPEG to write inside the folder
    unsigned timeout_seconds = 15;
};

// Runs the tool through the timed runner and answers its exit status; a runner failure (the
// tool missing, or its took-too-long text) is returned unchanged.
Result<int> convert_to_jpeg(const JpegConversion& conversion);

}  // namespace brindlex::platform
