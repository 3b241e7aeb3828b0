// Screenshot attachments: the file checks, the digest, and real conversions with the system's
// image tool.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>

#include "data/agent/run_events.h"
#include "lib/command.h"
#include "screenshots/screenshot.h"
#include "support/test_support.h"
#include "util/encoding.h"

namespace brindlex {
namespace {

using nlohmann::json;

// Checks how screenshots get from a file on disk into an agent's message. Files come either from
// ImageMagick, as real pictures, or from bare signatures padded with zeros, which are enough for
// the format check but cannot be converted. A preview yields a digest, and path and digest
// together form the attachment that later reads are checked against. The same steps are then run
// through the provider-specific message forms and the command table.
constexpr const char* kImageMagick = "/usr/bin/convert-im6.q16";

struct ScreenshotFixture : ::testing::Test {
    test::TempDir dir;

    // A real image made by ImageMagick, in the format the prefix names.
    std::string make_image(const std::string& name, const std::string& format, const std::string& size = "640x320") {
        std::string path = dir / name;
        // The prefix before the colon decides the encoding and the file name does not, which lets
        // a test store a PNG under a .jpg name.
        auto made = test::run_process({kImageMagick, "-size", size, "xc:#3366cc", format + ":" + path});
        // This function returns a value, so only EXPECT can be used here; ASSERT needs a void
        // function.
        EXPECT_EQ(made.status, 0) << made.err;
        return path;
    }

    // Measures with ImageMagick instead of the code under test. The "jpeg:" prefix makes it read
    // the file as JPEG only, and the size stays 0 by 0 when no numbers come back.
    static std::pair<int, int> jpeg_size(const std::string& jpeg) {
        test::TempDir scratch;
        test::write_file(scratch / "x.jpg", jpeg);
        auto out = test::run_process({"/usr/bin/identify-im6.q16", "-format", "%w %h", "jpeg:" + scratch / "x.jpg"});
        int w = 0, h = 0;
        std::sscanf(out.out.c_str(), "%d %d", &w, &h);
        return {w, h};
    }
};

// Pads the signature with zero bytes up to the total, so 8 bytes and a total of 32 give 24 zeros;
// a smaller total would cut it. Signatures with zero bytes inside need a string_view with an
// explicit length, as a plain literal would end at the first zero.
std::string header(std::string_view bytes, std::size_t total) {
    std::string out(bytes);
    out.resize(total, '\0');
    return out;
}

TEST_F(ScreenshotFixture, TheContentDecidesTheFormat) {
    // Several names contradict the content on purpose: png-named.jpg passes and gif-named.png does
    // not. The refused cases sit just past the border: two of the three JPEG bytes, seven of the
    // eight PNG bytes, and avif, which has the same layout as heix but another brand.
    struct Case {
        std::string name;
        // The literals are split after \x18 because a hex escape takes every hex digit that
        // follows, and the f of "ftyp" is one. The value 0x18 is 24, the length these files are
        // padded to.
        std::string bytes;
        std::string failure;  // empty: accepted
    } cases[] = {
        {"png-named.jpg", header(std::string_view("\x89PNG\r\n\x1A\n", 8), 32), ""},
        {"jpeg", header("\xFF\xD8\xFF", 3), ""},
        {"webp", header(std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16), 16), ""},
        {"heix.heic",
         header(std::string_view("\0\0\0\x18"
                                 "ftypheix",
                                 12),
                24),
         ""},
        {"mif1",
         header(std::string_view("\0\0\0\x18"
                                 "ftypmif1",
                                 12),
                24),
         ""},
        {"avif",
         header(std::string_view("\0\0\0\x18"
                                 "ftypavif",
                                 12),
                24),
         "Choose a PNG, JPEG, HEIC or WebP image."},
        {"gif-named.png", header("GIF89a", 32), "Choose a PNG, JPEG, HEIC or WebP image."},
        {"short", "\xFF\xD8", "Choose a PNG, JPEG, HEIC or WebP image."},
        {"png-too-short", std::string("\x89PNG\r\n\x1A", 7), "Choose a PNG, JPEG, HEIC or WebP image."},
    };
    for (const auto& c : cases) {
        std::string path = dir / c.name;
        test::write_file(path, c.bytes);
        auto bytes = check_screenshot_file(path);
        if (c.failure.empty())
            EXPECT_TRUE(bytes.ok()) << c.name << ": " << bytes.message();
        else
            EXPECT_EQ(bytes.ok() ? "accepted" : bytes.message(), c.failure) << c.name;
    }
}

TEST_F(ScreenshotFixture, PathsLinksAndTheSizeLimit) {
    std::string png = header(std::string_view("\x89PNG\r\n\x1A\n", 8), 32);
    std::string real = dir / "real.png";
    test::write_file(real, png);
    std::filesystem::create_symlink(real, dir / "link.png");
    std::filesystem::create_directories(dir / "folder.png");

    std::string limit = dir / "limit.png";
    // Exactly the limit is still accepted and one byte more is refused. The limit is 24 * 1024 *
    // 1024 = 25165824 bytes.
    test::write_file(limit, header(std::string_view("\x89PNG\r\n\x1A\n", 8), kScreenshotMaxBytes));
    std::string over = dir / "over.png";
    test::write_file(over, header(std::string_view("\x89PNG\r\n\x1A\n", 8), kScreenshotMaxBytes + 1));

    EXPECT_EQ(check_screenshot_file(limit)->size(), 25165824u);
    EXPECT_EQ(check_screenshot_file(over).message(), "Choose a screenshot under 24 MB.");
    // Links are refused, not followed, even when the target is a good image. Error 40 is what
    // Linux reports when a file is opened without following links and turns out to be one.
    EXPECT_EQ(check_screenshot_file(dir / "link.png").message(),
              "Cannot read screenshot: Too many levels of symbolic links (os error 40)");
    // Empty, relative, missing and folder paths all end in the same message.
    for (std::string path : {std::string(""), std::string("real.png"), dir / "missing.png", dir / "folder.png"})
        EXPECT_EQ(check_screenshot_file(path).message(), "Screenshot unavailable. Attach it again.") << path;
    std::string unreadable = dir / "unreadable.png";
    test::write_file(unreadable, png, 0000);
    // Root may read a file whatever its mode, so the check would fail there.
    if (::geteuid() != 0)
        EXPECT_EQ(check_screenshot_file(unreadable).message(),
                  "Cannot read screenshot: Permission denied (os error 13)");
}

TEST_F(ScreenshotFixture, AFileChangedAfterAttachingIsRefused) {
    std::string path = make_image("shot.jpg", "png");  // a PNG under a .jpg name
    auto preview = screenshot_preview(path);
    ASSERT_TRUE(preview.ok()) << preview.message();
    // The digest ties the attachment to the content seen at preview time; the path alone would not
    // notice a replaced file.
    Screenshot attached{path, preview->digest};
    EXPECT_TRUE(read_screenshot(attached).ok());

    // Writes a different picture to the same path, so only the content changes.
    make_image("shot.jpg", "png", "50x50");
    EXPECT_EQ(read_screenshot(attached).message(), "Screenshot changed. Remove it and attach it again.");
    auto again = screenshot_preview(path);
    ASSERT_TRUE(again.ok());
    EXPECT_NE(again->digest, attached.digest);
    EXPECT_TRUE(read_screenshot(Screenshot{path, again->digest}).ok());
}

TEST_F(ScreenshotFixture, PreviewIsASmallJpegWithTheFilesDigest) {
    std::string path = make_image("wide.webp", "webp", "800x400");
    auto preview = screenshot_preview(path);
    ASSERT_TRUE(preview.ok()) << preview.message();
    std::string bytes = test::read_file(path);
    auto digest = sha256_digest(bytes);
    EXPECT_EQ(preview->digest, base64_standard(std::string_view(reinterpret_cast<const char*>(digest.data()), 32)));
    // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups and so
    // 44 characters.
    EXPECT_EQ(preview->digest.size(), 44u);
    std::string prefix = "data:image/jpeg;base64,";
    ASSERT_EQ(preview->preview.rfind(prefix, 0), 0u);
    std::string encoded = preview->preview.substr(prefix.size());
    // Decoding gives 3 bytes for 4 characters, so a buffer as long as the encoded text is more
    // than enough.
    std::string jpeg(encoded.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(jpeg.data()),
                            reinterpret_cast<const unsigned char*>(encoded.data()), static_cast<int>(encoded.size()));
    ASSERT_GT(n, 0);
    // EVP_DecodeBlock counts the padding as decoded bytes, so one byte is taken off for each "=".
    // For 8 characters ending in "==" it returns 6; the last other character is at 5, 8 - 5 - 1 =
    // 2, and 4 bytes remain.
    jpeg.resize(static_cast<std::size_t>(n) - (encoded.size() - encoded.find_last_not_of('=') - 1));
    EXPECT_EQ(jpeg.compare(0, 3, "\xFF\xD8\xFF"), 0);
    // The longer side shrinks from 800 to 160 and the shorter one by the same factor of 5, from
    // 400 to 80.
    EXPECT_EQ(jpeg_size(jpeg), std::make_pair(160, 80));
    EXPECT_EQ(preview_json(*preview).rfind("{\"path\":", 0), 0u);
    EXPECT_NE(preview_json(*preview).find("\",\"digest\":\""), std::string::npos);

    // Small images are not enlarged.
    std::string small = make_image("small.png", "png", "40x20");
    auto small_jpeg = convert_image_to_jpeg(test::read_file(small), kAttachmentLongestSide);
    ASSERT_TRUE(small_jpeg.ok());
    EXPECT_EQ(jpeg_size(*small_jpeg), std::make_pair(40, 20));
}

TEST_F(ScreenshotFixture, ContentThatTheToolCannotReadIsRefused) {
    std::string fake = dir / "fake.png";
    // The signature is right, so the file passes the format check and fails only in the
    // conversion.
    test::write_file(fake, header(std::string_view("\x89PNG\r\n\x1A\n", 8), 64));
    EXPECT_EQ(screenshot_preview(fake).message(), "Cannot prepare this screenshot. Try a smaller PNG or JPEG.");
}

TEST_F(ScreenshotFixture, AttachmentsInEachProvidersForm) {
    std::string path = make_image("a.png", "png", "300x300");
    Screenshot shot{path, screenshot_digest(test::read_file(path))};

    auto plain = attach_screenshots("claude", "hello", {});
    ASSERT_TRUE(plain.ok());
    // Without images Claude gets a plain string, while Codex below gets a list even for text
    // alone.
    EXPECT_EQ(*plain, json("hello"));

    auto claude = attach_screenshots("claude", "hello", {shot});
    ASSERT_TRUE(claude.ok()) << claude.message();
    // The image comes before the text.
    ASSERT_EQ(claude->size(), 2u);
    EXPECT_EQ((*claude)[0]["type"], "image");
    EXPECT_EQ((*claude)[0]["source"]["type"], "base64");
    EXPECT_EQ((*claude)[0]["source"]["media_type"], "image/jpeg");
    EXPECT_EQ((*claude)[0]["source"]["data"].get<std::string>().rfind("/9j/", 0), 0u);  // FF D8 FF
    EXPECT_EQ((*claude)[1], json({{"text", "hello"}, {"type", "text"}}));

    auto codex = attach_screenshots("codex", "hello", {});
    ASSERT_TRUE(codex.ok());
    EXPECT_EQ(codex->dump(), R"([{"text":"hello","text_elements":[],"type":"text"}])");
    auto codex_image = attach_screenshots("codex", "hello", {shot});
    ASSERT_TRUE(codex_image.ok());
    // Codex takes the image as a data URL, where Claude has the media type and the data in
    // separate fields.
    EXPECT_EQ((*codex_image)[0]["url"].get<std::string>().rfind("data:image/jpeg;base64,/9j/", 0), 0u);

    // One missing file fails the whole message, even though the screenshot before it is fine.
    Screenshot gone{dir / "gone.png", shot.digest};
    EXPECT_EQ(attach_screenshots("claude", "x", {shot, gone}).message(), "Screenshot unavailable. Attach it again.");
}

TEST_F(ScreenshotFixture, CommandsAnswerJsonAndBytes) {
    const CommandTable& table = test::all_commands();
    std::string path = make_image("c.png", "png", "20x10");
    auto preview =
        table.find("screenshot_preview")->body(CommandCall{"screenshot_preview", json{{"path", path}}, "main"});
    ASSERT_TRUE(preview.ok()) << preview.message();
    json value = json::parse(std::get<JsonText>(*preview).text);
    EXPECT_EQ(value["path"], path);

    auto read = table.find("screenshot_read")
                    ->body(CommandCall{"screenshot_read",
                                       json{{"image", {{"path", path}, {"digest", value["digest"]}}}}, "main"});
    ASSERT_TRUE(read.ok()) << read.message();
    // The read command returns the file's own bytes, not the JPEG made for previews and messages.
    const auto& bytes = std::get<Bytes>(*read).data;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), test::read_file(path));

    auto bad =
        table.find("screenshot_read")->body(CommandCall{"screenshot_read", json{{"image", {{"path", path}}}}, "main"});
    // The digest is required, so a screenshot cannot be read by its path alone.
    EXPECT_EQ(bad.message(), "invalid args `image` for command `screenshot_read`: missing field `digest`");
    EXPECT_EQ(table.find("screenshot_read")->runs, Runs::Task);
    EXPECT_EQ(table.find("screenshot_preview")->runs, Runs::Task);
}

}  // namespace
}  // namespace brindlex
