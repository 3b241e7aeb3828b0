// The built-in configuration and the embedded interface files it serves: the policy text, the
// script digests computed at build time, exact-key lookup and the window "main".
#include "config/app_config.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "config/page_origins.h"
#include "lib/embedded_files.h"

namespace brindlex {
namespace {

std::string sha256_source(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char text[64];
    EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(text)) + "'";
}

TEST(AppConfig, PolicyHasItsDirectivesInOrderAndItsLength) {
    auto built = config::build_app_config();
    ASSERT_TRUE(built.ok()) << built.message();
    EXPECT_EQ(
        built->policy,
        "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; style-src 'self' "
        "'unsafe-inline'; img-src 'self' data: blob: https://avatars.githubusercontent.com; connect-src 'self' ipc: "
        "http://ipc.localhost https://auth.brindlex.dev; font-src 'self' data:");
    EXPECT_EQ(built->policy.size(), 276u);
}

TEST(AppConfig, ServedPolicyListsADigestOfEveryEmbeddedScriptInScriptSrc) {
    auto built = config::build_app_config();
    ASSERT_TRUE(built.ok());
    std::vector<std::string> expected;
    for (auto key : embedded_keys()) {
        auto file = embedded_file(key);
        ASSERT_TRUE(file) << key;
        if (file->mime == "text/javascript") expected.push_back(sha256_source(file->bytes));
    }
    ASSERT_FALSE(expected.empty()) << "the interface build has no script";
    std::string served = built->policy_for_page("/index.html");
    auto script_src = served.substr(served.find("script-src"),
                                    served.find(';', served.find("script-src")) - served.find("script-src"));
    for (const auto& hash : expected) {
        EXPECT_EQ(hash.size(), 53u);
        EXPECT_NE(script_src.find(hash), std::string::npos) << hash;
    }
    // The hashes join script-src only; every other directive is as built.
    EXPECT_EQ(served.substr(0, 19), "default-src 'self';");
    EXPECT_NE(served.find("; worker-src 'self' blob:;"), std::string::npos);
}

// The interface's sign-in requests go to the same origin the policy admits: a build with another
// BRINDLEX_ACCOUNT_ORIGIN changes both, or the page's requests would be refused by connect-src.
TEST(AppConfig, InterfaceAndPolicyNameTheSameAccountOrigin) {
    auto built = config::build_app_config();
    ASSERT_TRUE(built.ok());
    std::string origin = config::account_service_origin();
    EXPECT_EQ(origin.rfind("https://", 0), 0u) << origin;
    EXPECT_NE(built->policy.find("connect-src 'self' ipc: http://ipc.localhost " + origin + ";"), std::string::npos);
    bool quoted = false;
    for (auto key : embedded_keys()) {
        auto file = embedded_file(key);
        if (!file || file->mime != "text/javascript") continue;
        // The minifier writes the text in double quotes, single quotes or backticks.
        for (char q : {'"', '\'', '`'})
            if (file->bytes.find(q + origin + q) != std::string::npos) quoted = true;
    }
    EXPECT_TRUE(quoted) << "no embedded script holds " << origin;
}

TEST(EmbeddedFiles, LookupIsByExactKeyAndGivesTheBuiltBytes) {
    auto index = embedded_file("/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->mime, "text/html");
    EXPECT_NE(index->bytes.find("<div id=\"root\"></div>"), std::string::npos);
    // The entry script the page's loader imports is one of the embedded files.
    auto at = index->bytes.find("import(\"/assets/");
    ASSERT_NE(at, std::string::npos);
    auto key = index->bytes.substr(at + 8, index->bytes.find('"', at + 8) - at - 8);
    EXPECT_TRUE(embedded_file(key)) << key;
    for (const char* missing : {"/", "index.html", "/INDEX.HTML", "/index.html/", "/assets/", "//index.html", ""})
        EXPECT_FALSE(embedded_file(missing)) << missing;
    auto keys = embedded_keys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    for (auto k : keys) EXPECT_EQ(k.substr(0, 1), "/");
    // Its two inline scripts, the early reads and the loader, add one per-page digest each, and
    // the policy served with it lists both.
    auto inline_hashes = inline_script_hashes("/index.html");
    ASSERT_EQ(inline_hashes.size(), 2u);
    EXPECT_NE(inline_hashes[0], inline_hashes[1]);
    auto built = config::build_app_config();
    ASSERT_TRUE(built.ok());
    for (auto hash : inline_hashes)
        EXPECT_NE(built->policy_for_page("/index.html").find(std::string(hash)), std::string::npos) << hash;
}

TEST(AppConfig, DeclaresTheOneWindowMainAndTheBuiltInsThePageMayCall) {
    auto built = config::build_app_config();
    ASSERT_TRUE(built.ok());
    ASSERT_EQ(built->windows.size(), 1u);
    const auto* main = built->window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->title, "Brindlex");
    EXPECT_EQ(std::make_pair(main->width, main->height), std::make_pair(1440, 900));
    EXPECT_EQ(std::make_pair(main->min_width, main->min_height), std::make_pair(960, 600));
    EXPECT_TRUE(main->center);
    // The content reaches the top edge, no title is drawn, the buttons float at (18, 28).
    EXPECT_TRUE(main->overlay_title_bar);
    EXPECT_TRUE(main->hidden_title);
    EXPECT_EQ(std::make_pair(main->button_position.x, main->button_position.y), std::make_pair(18, 28));
    EXPECT_EQ(built->entry, "/index.html");
    EXPECT_EQ(built->start_uri, config::start_uri("/index.html"));
    // Developer tools only in development builds.
    EXPECT_EQ(built->developer_tools, config::development_build());
    for (const char* admitted : {"shell_window_destroy", "shell_window_set_title", "shell_window_start_dragging",
                                 "shell_window_toggle_maximize", "shell_dialog_open", "shell_dialog_message",
                                 "shell_event_emit", "shell_tooltip"})
        EXPECT_TRUE(built->admits(admitted)) << admitted;
    for (const char* refused :
         {"shell_window_set_size", "shell_window_hide", "shell_dialog_save", "shell_webview_create", "shell_tray_new",
          "shell_menu_set_as_app_menu", "shell_image_from_path"})
        EXPECT_FALSE(built->admits(refused)) << refused;
}

// The window's default icon is the build's 32 × 32 rendering of icons/icon.svg, held as raw RGBA
// rows that are not premultiplied: the same pixels the rendered PNG holds.
TEST(AppConfig, TheWindowIconIsThe32By32RenderingAsRawRgba) {
    auto built = config::build_app_config();
    ASSERT_TRUE(built.ok());
    const auto& icon = built->window_icon;
    ASSERT_EQ(std::make_pair(icon.width, icon.height), std::make_pair(32, 32));
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto alpha = [&](int x, int y) { return static_cast<unsigned char>(icon.rgba[(y * 32 + x) * 4 + 3]); };
    EXPECT_EQ(alpha(0, 0), 0) << "the tile's rounded corner is transparent";
    EXPECT_EQ(alpha(16, 16), 255) << "the middle is opaque";

    auto png = std::filesystem::path(BRINDLEX_BINARY).parent_path() / "icons" / "32x32.png";
    GError* error = nullptr;
    GdkPixbuf* rendered = gdk_pixbuf_new_from_file(png.c_str(), &error);
    ASSERT_NE(rendered, nullptr) << (error ? error->message : png.string());
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(rendered));
    ASSERT_EQ(gdk_pixbuf_get_width(rendered), 32);
    const guchar* pixels = gdk_pixbuf_read_pixels(rendered);
    int stride = gdk_pixbuf_get_rowstride(rendered);
    int mismatched = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32 * 4; ++x)
            if (pixels[y * stride + x] != static_cast<unsigned char>(icon.rgba[y * 128 + x])) ++mismatched;
    g_object_unref(rendered);
    EXPECT_EQ(mismatched, 0);
}

TEST(AppConfig, VersionAndUpdaterSettings) {
    auto built = config::build_app_config();
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->version.major, 0);
    EXPECT_EQ(built->version.minor, 1);
    EXPECT_EQ(built->version.patch, 12);
    ASSERT_EQ(built->updater.endpoints.size(), 1u);
    EXPECT_NE(built->updater.endpoints[0].find("/{{arch}}/latest.json"), std::string::npos);
    EXPECT_EQ(built->updater.pubkey.size(), 152u);
    EXPECT_TRUE(built->updater.require_signed_version);
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "a.b.c", "1..3", "1.2.-3", "1.2.3 "})
        EXPECT_FALSE(config::parse_version(bad).ok()) << bad;
}

}  // namespace
}  // namespace brindlex
