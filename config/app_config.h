// Built-in identity of the application. The bundle identifier names the storage and cache
// folders and the secret-store service; change it here and nowhere else.
#pragma once

namespace brindlex::config {

inline constexpr const char* kProductName = "Brindlex";
inline constexpr const char* kBundleIdentifier = "dev.brindlex.app";
inline constexpr const char* kVersion = "0.1.12";

}  // namespace brindlex::config
