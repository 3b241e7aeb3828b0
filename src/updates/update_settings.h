// Where application updates come from, who signs them and what an install replaces. The
// command fills these from the build settings; tests fill them themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brindlex {

// This build's entry in a manifest's `platforms` and the value of {{arch}} in the endpoint.
inline constexpr const char* kUpdatePlatform = "linux-x86_64";
inline constexpr const char* kUpdateArch = "x86_64";

struct UpdateSettings {
    std::string endpoint;    // HTTPS address of latest.json; {{arch}} is replaced
    std::string public_key;  // Base64 of the minisign public key file
    std::string running_version;
    // The application folder an install replaces (it holds the running executable), and the
    // executable's name, which the new folder must hold too.
    std::string installed_folder;
    std::string executable_name;
    std::optional<std::string> ca_file;  // extra certificate authority for the server (tests)
    long timeout_seconds = 120;          // each request, the whole body included
    std::uint64_t max_manifest_bytes = 1u << 20;
    std::uint64_t max_download_bytes = 512ull << 20;
    bool require_signed_version = true;
};

// The build's settings, with the folder of the running executable as the installed folder.
UpdateSettings build_update_settings();

}  // namespace brindlex
