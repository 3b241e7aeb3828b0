// The interface files compiled into the executable, looked up by exact key ("/index.html",
// "/assets/..."), and the script digests the content security policy lists for them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlex {

struct EmbeddedFile {
    std::string bytes;  // decompressed
    std::string mime;   // "text/html", "text/javascript", ...
};

// Nothing for an unknown key; keys are exact (no "/" → "/index.html", no case folding).
std::optional<EmbeddedFile> embedded_file(std::string_view key);

// Every key, in byte order.
std::vector<std::string_view> embedded_keys();

// "'sha256-...'" of every embedded script file, as built.
std::vector<std::string_view> embedded_script_hashes();
// "'sha256-...'" of the inline scripts of one HTML page (empty for a page without any).
std::vector<std::string_view> inline_script_hashes(std::string_view page);

}  // namespace brindlex
