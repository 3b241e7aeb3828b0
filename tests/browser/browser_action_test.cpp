// `browser_action`'s checks in their order with their exact texts, the size limit at its edge,
// the address rules the tabs share (web address, origin, UTF-16 cuts, boxes, zoom) and the
// forwarding of the tabs' messages as `browser://event`.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "browser/browser_action.h"
#include "browser/browser_commands.h"
#include "browser/page_script.h"
#include "lib/command.h"
#include "lib/events.h"
#include "platform/browser/web_address.h"
#include "support/test_support.h"

namespace brindlex {
namespace {

using browser::Box;
using nlohmann::json;

CommandResult invoke(const json& payload, const std::string& window = "main") {
    const CommandSpec* spec = test::all_commands().find("browser_action");
    EXPECT_NE(spec, nullptr);
    return spec->body(CommandCall{"browser_action", payload, window});
}

std::string outcome(const CommandResult& result) {
    if (!result.ok()) return result.message();
    return std::get<JsonText>(result.value()).text;
}

TEST(BrowserAction, ChecksInOrderWithTheirTexts) {
    const std::string id64(64, 'a');
    struct Case {
        json action;
        std::string window;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"id", "t1"}, {"op", "hide"}}, "main", "null"},
        {{{"id", "t1"}, {"op", "hide"}}, "settings", "Invalid browser host"},
        // The host check comes first, even for an action that is wrong in every other way.
        {json::array(), "other", "Invalid browser host"},
        {json::array(), "main", "Missing browser tab"},
        {"text", "main", "Missing browser tab"},
        {{{"op", "hide"}}, "main", "Missing browser tab"},
        {{{"id", 7}, {"op", "hide"}}, "main", "Missing browser tab"},
        {{{"id", ""}, {"op", "hide"}}, "main", "Invalid tab"},
        {{{"id", id64}, {"op", "hide"}}, "main", "null"},
        {{{"id", id64 + "a"}, {"op", "hide"}}, "main", "Invalid tab"},
        {{{"id", "a.b"}, {"op", "hide"}}, "main", "Invalid tab"},
        {{{"id", "caf\u00e9"}, {"op", "hide"}}, "main", "Invalid tab"},
        {{{"id", "a b"}, {"op", "hide"}}, "main", "Invalid tab"},
        {{{"id", "A-z_09"}, {"op", "hide"}}, "main", "null"},
        // The tab id is checked before the operation.
        {{{"id", "a.b"}, {"op", "nope"}}, "main", "Invalid tab"},
        {{{"id", "t1"}}, "main", "Unknown browser action"},
        {{{"id", "t1"}, {"op", "Go"}}, "main", "Unknown browser action"},
        {{{"id", "t1"}, {"op", 3}}, "main", "Unknown browser action"},
        {{{"id", "t1"}, {"op", "open"}}, "main", "Unknown browser action"},
        {{{"id", "app"}, {"op", "reset"}}, "main", "null"},
        {{{"id", "t1"}, {"op", "go"}}, "main", "Enter an address"},
        {{{"id", "t1"}, {"op", "go"}, {"url", 5}}, "main", "Enter an address"},
        {{{"id", "t1"}, {"op", "go"}, {"url", "not a url"}}, "main", "Invalid address"},
        {{{"id", "t1"}, {"op", "go"}, {"url", "example.com"}}, "main", "Invalid address"},
        {{{"id", "t1"}, {"op", "go"}, {"url", "http://exa mple.com/"}}, "main", "Invalid address"},
        {{{"id", "t1"}, {"op", "go"}, {"url", "ftp://example.com/file"}},
         "main",
         "Use an HTTP or HTTPS address without credentials."},
        {{{"id", "t1"}, {"op", "go"}, {"url", "javascript:alert(1)"}},
         "main",
         "Use an HTTP or HTTPS address without credentials."},
        {{{"id", "t1"}, {"op", "go"}, {"url", "file:///etc/passwd"}},
         "main",
         "Use an HTTP or HTTPS address without credentials."},
        {{{"id", "t1"}, {"op", "go"}, {"url", "brindlex://localhost/index.html"}},
         "main",
         "Use an HTTP or HTTPS address without credentials."},
        {{{"id", "t1"}, {"op", "go"}, {"url", "https://user:secret@example.com/"}},
         "main",
         "Use an HTTP or HTTPS address without credentials."},
        {{{"id", "t1"}, {"op", "go"}, {"url", "https://user@example.com/"}},
         "main",
         "Use an HTTP or HTTPS address without credentials."},
        {{{"id", "t1"}, {"op", "go"}, {"url", "https://:secret@example.com/"}},
         "main",
         "Use an HTTP or HTTPS address without credentials."},
        {{{"id", "t1"}, {"op", "go"}, {"url", "http://127.0.0.1:5173/app?q=1#top"}}, "main", "null"},
        {{{"id", "t1"}, {"op", "go"}, {"url", "HTTPS://Example.COM"}}, "main", "null"},
        {{{"id", "t1"}, {"op", "go"}, {"url", "http://[::1]:8080/"}}, "main", "null"},
        // Only `go` reads its address.
        {{{"id", "t1"}, {"op", "layout"}, {"url", "ftp://x"}}, "main", "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(invoke({{"action", c.action}}, c.window)), c.expected)
            << c.action.dump() << " from " << c.window;
}

TEST(BrowserAction, MissingActionIsTheDispatchersArgumentFailure) {
    EXPECT_EQ(outcome(invoke(json::object())),
              "invalid args `action` for command `browser_action`: command browser_action missing required key action");
}

TEST(BrowserAction, EveryOperationIsKnownAndNoOther) {
    for (auto op : browser::kBrowserOps) {
        json action = {{"id", "t1"}, {"op", op}};
        if (op == "go") action["url"] = "https://example.com/";
        EXPECT_EQ(outcome(invoke({{"action", action}})), "null") << op;
    }
    EXPECT_EQ(browser::kBrowserOps.size(), 22u);
}

TEST(BrowserAction, TheLimitIsOnTheCompactText) {
    // {"id":"t1","op":"fill","value":"xxx..."}: the padding brings the text to an exact size.
    json action = {{"id", "t1"}, {"op", "fill"}, {"value", ""}};
    const std::size_t base = action.dump().size();
    action["value"] = std::string(browser::kMaxActionBytes - base, 'x');
    ASSERT_EQ(action.dump().size(), browser::kMaxActionBytes);
    EXPECT_EQ(outcome(invoke({{"action", action}})), "null");
    action["value"] = std::string(browser::kMaxActionBytes - base + 1, 'x');
    EXPECT_EQ(outcome(invoke({{"action", action}})), "Browser action too large");

    // Multi-byte text counts in bytes, and nothing is escaped to make it larger.
    action["value"] = std::string("\u00e9");
    auto text = browser::check_browser_action(action, "main");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "{\"id\":\"t1\",\"op\":\"fill\",\"value\":\"\u00e9\"}");
}

TEST(BrowserAction, EveryMemberTravelsUnchecked) {
    json action = {{"id", "t1"}, {"op", "fill"}, {"ref", "3"}, {"value", "</script>\u2028"}, {"extra", {{"a", 1}}}};
    auto text = browser::check_browser_action(action, "main");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(json::parse(*text), action);
}

TEST(WebAddress, WhatCountsAsAWebAddressAndItsOrigin) {
    struct Case {
        std::string text;
        bool web;
        std::string host;
        int port;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8000/a", true, "127.0.0.1", 8000},
        {"https://Example.com/", true, "example.com", 443},
        {"http://example.com", true, "example.com", 80},
        {"https://example.com:8443/x?y#z", true, "example.com", 8443},
        {"about:blank", false, "", 0},
        {"data:text/html,hi", false, "", 0},
        {"https://u:p@example.com/", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        auto check = browser::check_web_address(c.text);
        EXPECT_EQ(check.address.has_value(), c.web) << c.text;
        if (check.address) {
            EXPECT_EQ(check.address->host, c.host) << c.text;
            EXPECT_EQ(check.address->port, c.port) << c.text;
        }
    }
    EXPECT_TRUE(browser::same_web_origin("https://example.com/a", "https://EXAMPLE.com:443"));
    EXPECT_TRUE(browser::same_web_origin("http://127.0.0.1:80/", "http://127.0.0.1"));
    EXPECT_FALSE(browser::same_web_origin("http://127.0.0.1:8000/", "http://127.0.0.1:8001"));
    EXPECT_FALSE(browser::same_web_origin("http://example.com/", "https://example.com/"));
    EXPECT_FALSE(browser::same_web_origin("about:blank", "about:blank"));
}

TEST(WebAddress, CutsInUtf16UnitsWithoutSplittingACharacter) {
    EXPECT_EQ(browser::cut_utf16("abcdef", 3), "abc");
    EXPECT_EQ(browser::cut_utf16("ab", 256), "ab");
    EXPECT_EQ(browser::cut_utf16("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9");  // two bytes each, one unit each
    // U+1F600 is two UTF-16 units: at a limit of 2 it fits after nothing, at 3 after "a" it fits
    // too, but at 2 after "a" it would be split and is left out.
    EXPECT_EQ(browser::cut_utf16("\U0001F600", 2), "\U0001F600");
    EXPECT_EQ(browser::cut_utf16("a\U0001F600", 2), "a");
    EXPECT_EQ(browser::cut_utf16("a\U0001F600b", 3), "a\U0001F600");
    EXPECT_EQ(browser::cut_utf16(std::string(300, 'x'), 256).size(), 256u);
}

TEST(WebAddress, BoxesRoundHalvesAwayAndClipToTheHost) {
    EXPECT_EQ(browser::round_half_away(2.5), 3);
    EXPECT_EQ(browser::round_half_away(-2.5), -3);
    EXPECT_EQ(browser::round_half_away(2.49), 2);
    EXPECT_EQ(browser::round_half_away(1e300), 1000000000);
    struct Case {
        Box box;
        Box clipped;
    };
    const std::vector<Case> cases = {
        {{100, 80, 500, 400}, {100, 80, 500, 400}},
        {{1300, 800, 400, 300}, {1300, 800, 140, 100}},  // partly outside: only the overlap
        {{-50, -20, 200, 100}, {0, 0, 150, 80}},
        {{10, 10, 0, 300}, {}},      // width 0 conceals
        {{1500, 10, 100, 100}, {}},  // wholly outside
        {{10, 10, -5, 100}, {}},
    };
    for (const auto& c : cases) {
        Box got = browser::clip_box(c.box, 1440, 900);
        EXPECT_EQ(got, c.clipped) << c.box.x << "," << c.box.y << " " << c.box.width << "x" << c.box.height;
        EXPECT_EQ(got.empty(), c.clipped.empty());
    }
}

TEST(WebAddress, ZoomIsClamped) {
    EXPECT_DOUBLE_EQ(browser::clamp_zoom(3.0), 2.0);
    EXPECT_DOUBLE_EQ(browser::clamp_zoom(0.1), 0.5);
    EXPECT_DOUBLE_EQ(browser::clamp_zoom(1.3), 1.3);
    EXPECT_DOUBLE_EQ(browser::clamp_zoom(std::nullopt), 0.5);
}

TEST(BrowserMessages, ForwardedUnchangedAsBrowserEventAndJunkIsDropped) {
    std::vector<std::pair<std::string, std::string>> seen;
    set_event_sink(
        [&](std::string_view name, std::string payload) { seen.emplace_back(std::string(name), std::move(payload)); });
    browser::forward_browser_message(R"({"type":"key","id":"t1","key":"l"})");
    browser::forward_browser_message(nullptr);
    browser::forward_browser_message("not json");
    browser::forward_browser_message(R"({"type":"alert","id":"t1","message":"é </script>"})");
    set_event_sink(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "browser://event");
    EXPECT_EQ(json::parse(seen[0].second), json::parse(R"({"type":"key","id":"t1","key":"l"})"));
    EXPECT_EQ(json::parse(seen[1].second)["message"], "é </script>");
}

TEST(PageScript, IsEmbeddedWithItsFirstLine) {
    std::string_view script = browser::page_script();
    EXPECT_EQ(script.substr(0, script.find('\n')),
              "// Installed only in WKContentWorld.defaultClientWorld. No page-to-app bridge.");
    EXPECT_EQ(script, test::read_file(BRINDLEX_SOURCE_DIR "/native/page_script.js"));
}

}  // namespace
}  // namespace brindlex
