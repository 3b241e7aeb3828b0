// Images attached to a prompt: the file checks, the digest that notices a changed file, the
// thumbnail, and the forms in which a run hands the images to its agent.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace brindlex {

inline constexpr std::size_t kScreenshotMaxBytes = 25165824;  // 24 MiB, "24 MB" in the text
inline constexpr std::size_t kConvertedJpegMaxBytes = 4194304;
inline constexpr const char* kAttachmentLongestSide = "2048";
inline constexpr const char* kThumbnailLongestSide = "160";

struct Screenshot {
    std::string path;
    std::string digest;  // SHA-256 of the bytes when attached, standard Base64 with padding
};

struct ScreenshotPreview {
    std::string path;
    std::string digest;
    std::string preview;  // "data:image/jpeg;base64,..."
};

// Reads a `Screenshot` object ("missing field `digest`" and the like on failure).
Result<Screenshot> decode_screenshot(const nlohmann::json& value);
// {path, digest, preview} in this order.
std::string preview_json(const ScreenshotPreview& preview);

// "png", "jpeg", "webp" or "heic" by the first bytes; nothing for anything else.
std::optional<std::string> image_format(std::string_view bytes);
std::string screenshot_digest(std::string_view bytes);

Result<std::string> check_screenshot_file(const std::string& path);
Result<std::string> read_screenshot(const Screenshot& screenshot);
Result<std::string> convert_image_to_jpeg(std::string_view bytes, const std::string& longest_side);
Result<ScreenshotPreview> screenshot_preview(const std::string& path);

// Claude Code's message content or Codex's turn input for the prompt and its images.
Result<nlohmann::json> attach_screenshots(std::string_view provider, const std::string& prompt,
                                          const std::vector<Screenshot>& screenshots);

}  // namespace brindlex
