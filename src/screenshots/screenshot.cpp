// Screenshot checks, digests, JPEG conversion and the agents' attachment forms.
#include "screenshots/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/json_record.h"
#include "platform/image_convert.h"
#include "util/encoding.h"
#include "util/fd.h"
#include "util/fd_io.h"
#include "util/os_error.h"
#include "util/regular_file.h"
#include "util/temp_folder.h"

namespace brindlex {
namespace {

constexpr const char* kUnavailable = "Screenshot unavailable. Attach it again.";
constexpr const char* kCannotRead = "Cannot read screenshot: ";
constexpr const char* kTooLarge = "Choose a screenshot under 24 MB.";
constexpr const char* kUnknownFormat = "Choose a PNG, JPEG, HEIC or WebP image.";
constexpr const char* kChanged = "Screenshot changed. Remove it and attach it again.";
constexpr const char* kCannotPrepare = "Cannot prepare this screenshot. Try a smaller PNG or JPEG.";
constexpr const char* kJpegDataPrefix = "data:image/jpeg;base64,";

// The length test comes first because substr throws when the offset lies past the end; input that
// is too short just gives false.
bool starts_with_bytes(std::string_view bytes, std::size_t offset, std::string_view expected) {
    return bytes.size() >= offset + expected.size() && bytes.substr(offset, expected.size()) == expected;
}

// O_EXCL makes the open fail if anything already has this name, so existing content is never
// overwritten. An error partway leaves the partial file behind.
Result<void> write_new_file(const std::string& path, std::string_view bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) return os_error(errno);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error(errno);
        // write may take only part of the data, so the view shrinks by what was written and the
        // loop sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Any provider other than "claude" gets the data URL form.
nlohmann::json image_item(std::string_view provider, const std::string& base64) {
    if (provider == "claude")
        return {{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", base64}}}};
    return {{"type", "image"}, {"url", kJpegDataPrefix + base64}};
}

}  // namespace

// Checks only the shape of the object; the digest is first compared with the file in
// read_screenshot.
Result<Screenshot> decode_screenshot(const nlohmann::json& value) {
    const auto* object = TRY(record::object(value, "Screenshot"));
    Screenshot screenshot;
    screenshot.path = TRY(record::required_text(*object, "path"));
    screenshot.digest = TRY(record::required_text(*object, "digest"));
    return screenshot;
}

std::string preview_json(const ScreenshotPreview& preview) {
    // ordered_json keeps insertion order, where plain json would sort the keys and put digest
    // before path.
    nlohmann::ordered_json out;
    out["path"] = preview.path;
    out["digest"] = preview.digest;
    out["preview"] = preview.preview;
    return out.dump();
}

std::optional<std::string> image_format(std::string_view bytes) {
    if (starts_with_bytes(bytes, 0, std::string_view("\x89PNG\r\n\x1A\n", 8))) return "png";
    if (starts_with_bytes(bytes, 0, "\xFF\xD8\xFF")) return "jpeg";
    // Bytes 4 to 7 hold the RIFF chunk size, which varies, so they are skipped.
    if (bytes.size() >= 12 && starts_with_bytes(bytes, 0, "RIFF") && starts_with_bytes(bytes, 8, "WEBP")) return "webp";
    // The brand at bytes 8 to 11 is the major one; a file that names heic only among its
    // compatible brands is not recognised.
    if (bytes.size() >= 12 && starts_with_bytes(bytes, 4, "ftyp")) {
        for (std::string_view brand : {"mif1", "heic", "heix"})
            if (starts_with_bytes(bytes, 8, brand)) return "heic";
    }
    return std::nullopt;
}

// Encodes the 32 raw digest bytes, not their hex form, which gives 44 characters with padding.
std::string screenshot_digest(std::string_view bytes) {
    auto digest = sha256_digest(bytes);
    return base64_standard(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

Result<std::string> check_screenshot_file(const std::string& path) {
    struct stat st {};
    // The empty test must precede front(). A relative path, a missing file and a folder all get
    // the same message.
    if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(kUnavailable);
    auto fd = open_regular_file_nofollow(path);
    if (!fd.ok()) return fail(kCannotRead + fd.message());
    // Asking for one byte past the limit reveals an oversized file without reading all of it:
    // 25165824 bytes pass, 25165825 do not.
    auto bytes = read_at_most(fd->get(), kScreenshotMaxBytes + 1);
    if (!bytes.ok()) return fail(kCannotRead + bytes.message());
    if (bytes->size() > kScreenshotMaxBytes) return fail(kTooLarge);
    if (!image_format(*bytes)) return fail(kUnknownFormat);
    return std::move(bytes).value();
}

// Hashes the same bytes it returns, so a file replaced after this read cannot slip past the
// comparison.
Result<std::string> read_screenshot(const Screenshot& screenshot) {
    std::string bytes = TRY(check_screenshot_file(screenshot.path));
    if (screenshot_digest(bytes) != screenshot.digest) return fail(kChanged);
    return bytes;
}

// Takes bytes already in memory, so the converter works on exactly what the caller checked, not on
// a second read of the user's file.
Result<std::string> convert_image_to_jpeg(std::string_view bytes, const std::string& longest_side) {
    auto format = image_format(bytes);
    if (!format) return fail(kUnknownFormat);
    TempFolder folder = TRY(TempFolder::create());
    TRY_VOID(write_new_file(folder / "source", bytes));

    platform::JpegConversion conversion;
    conversion.folder = folder.path();
    conversion.source = "source";
    conversion.source_format = *format;
    conversion.longest_side = longest_side;
    conversion.quality = 90;
    conversion.output = "preview.jpg";
    conversion.timeout_seconds = 15;
    int status = TRY(platform::convert_to_jpeg(conversion));

    if (status != 0) return fail(kCannotPrepare);
    // This name must match conversion.output above.
    auto fd = open_regular_file_nofollow(folder / "preview.jpg");
    if (!fd.ok()) return fail(kCannotPrepare);
    auto jpeg = read_at_most(fd->get(), kConvertedJpegMaxBytes + 1);
    // A zero status alone is not relied on: the output must also fit the limit and start with the
    // JPEG marker. The order matters, since the size is readable only after ok().
    if (!jpeg.ok() || jpeg->size() < 3 || jpeg->size() > kConvertedJpegMaxBytes ||
        jpeg->compare(0, 3, "\xFF\xD8\xFF") != 0)
        return fail(kCannotPrepare);
    return std::move(jpeg).value();
}

Result<ScreenshotPreview> screenshot_preview(const std::string& path) {
    std::string bytes = TRY(check_screenshot_file(path));
    // The digest covers the original file, not the thumbnail, because read_screenshot later hashes
    // the original again.
    std::string digest = screenshot_digest(bytes);
    std::string jpeg = TRY(convert_image_to_jpeg(bytes, kThumbnailLongestSide));
    return ScreenshotPreview{path, std::move(digest), kJpegDataPrefix + base64_standard(jpeg)};
}

Result<nlohmann::json> attach_screenshots(std::string_view provider, const std::string& prompt,
                                          const std::vector<Screenshot>& screenshots) {
    // Without images, "claude" gets the prompt as a bare JSON string; any other provider still
    // gets an array with one text item.
    if (provider == "claude" && screenshots.empty()) return nlohmann::json(prompt);
    nlohmann::json items = nlohmann::json::array();
    // Images keep their given order and precede the prompt. The first one that fails ends the
    // call, so no partial list is returned.
    for (const auto& screenshot : screenshots) {
        std::string bytes = TRY(read_screenshot(screenshot));
        std::string jpeg = TRY(convert_image_to_jpeg(bytes, kAttachmentLongestSide));
        items.push_back(image_item(provider, base64_standard(jpeg)));
    }
    if (provider == "claude")
        items.push_back({{"type", "text"}, {"text", prompt}});
    else
        items.push_back({{"type", "text"}, {"text", prompt}, {"text_elements", nlohmann::json::array()}});
    return items;
}

}  // namespace brindlex
