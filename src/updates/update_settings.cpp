// The build's update settings. The server address and the signing key come from the macros
// BRINDLEX_UPDATE_ENDPOINT and BRINDLEX_UPDATE_PUBKEY when the build defines them, else from
// the configuration's generated build settings; a test build without either uses a loopback
// address and a key whose secret half was thrown away (it can never accept an update), and a
// release build without either does not compile.
#include "updates/update_settings.h"

#include <filesystem>

#include "config/app_config.h"

#if !defined(BRINDLEX_UPDATE_ENDPOINT) || !defined(BRINDLEX_UPDATE_PUBKEY)
#if __has_include("config/build_settings.h")
#include "config/build_settings.h"
#define BRINDLEX_UPDATE_SETTINGS_FROM_CONFIG 1
#elif !defined(BRINDLEX_TEST_BUILD)
#error "a release build must set BRINDLEX_UPDATE_ENDPOINT and BRINDLEX_UPDATE_PUBKEY"
#endif
#endif

namespace brindlex {
namespace {

#if defined(BRINDLEX_UPDATE_ENDPOINT) && defined(BRINDLEX_UPDATE_PUBKEY)
constexpr const char* kEndpoint = BRINDLEX_UPDATE_ENDPOINT;
constexpr const char* kPublicKey = BRINDLEX_UPDATE_PUBKEY;
#elif defined(BRINDLEX_UPDATE_SETTINGS_FROM_CONFIG)
const char* const kEndpoint = config::build::kUpdateEndpoint;
const char* const kPublicKey = config::build::kUpdatePublicKey;
#else
constexpr const char* kEndpoint = "https://127.0.0.1:9/{{arch}}/latest.json";
// minisign public key 9F5EF7B852764CF2 (Base64 of the key file).
constexpr const char* kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOUY1RUY3Qjg1Mjc2NENGMgpSV1R5VEhaU3VQZGVuM0hK"
    "NEJVc3d6S1ZZUlovZ1YwSGtQMk1ZcG1ZRGFielJKbVRlRzdYd2NsVAo=";
#endif

}  // namespace

UpdateSettings build_update_settings() {
    UpdateSettings settings;
    settings.endpoint = kEndpoint;
    settings.public_key = kPublicKey;
    settings.running_version = config::kVersion;
    std::error_code ec;
    std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", ec);
    if (!ec) {
        settings.installed_folder = executable.parent_path().string();
        settings.executable_name = executable.filename().string();
    }
    return settings;
}

}  // namespace brindlex
