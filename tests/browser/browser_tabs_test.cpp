// The native browser tabs with real WebKit views under an Xvfb of the test's own, against the
// loopback page server of tests/data/browser: state, placing, scopes and their cookies, the tab
// limit, navigation policy, dialogs, certificates, tokened actions, keys and crashes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/browser/web_address.h"
#include "support/test_support.h"
#include "tests/support/tab_harness.h"

namespace brindlex {
namespace {

using nlohmann::json;
using test::TabHarness;
using namespace std::chrono_literals;

class BrowserTabs : public ::testing::Test {
  protected:
    void SetUp() override {
        tabs = std::make_unique<TabHarness>(BRINDLEX_SOURCE_DIR);
        ASSERT_EQ(tabs->problem(), "");
    }
    void TearDown() override { tabs.reset(); }

    // Messages of one type for one tab, from `from` on.
    std::vector<json> of_type(const std::string& type, const std::string& id, std::size_t from = 0) {
        std::vector<json> found;
        auto& all = TabHarness::messages();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i]["type"] == type && all[i]["id"] == id) found.push_back(all[i]);
        return found;
    }

    std::unique_ptr<TabHarness> tabs;
};

TEST_F(BrowserTabs, GoReportsStateAndHistoryMovesBackAndForward) {
    json state = tabs->load("t1", tabs->url("plain.html"));
    ASSERT_FALSE(state.is_null());
    EXPECT_EQ(state["error"], "");
    EXPECT_EQ(state["back"], false);
    EXPECT_DOUBLE_EQ(state["progress"].get<double>(), 1.0);
    std::vector<std::string> keys;
    for (auto& [key, value] : state.items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"back", "error", "forward", "id", "loading", "progress", "title", "type",
                                              "url"}));
    ASSERT_FALSE(tabs->wait_state("t1", [](const json& m) { return m["title"] == "Plain page"; }).is_null());

    state = tabs->load("t1", tabs->url("second.html"));
    ASSERT_FALSE(state.is_null());
    ASSERT_FALSE(tabs->wait_state("t1", [](const json& m) { return m["title"] == "Second page"; }).is_null());
    ASSERT_FALSE(tabs->wait_state("t1", [](const json& m) { return m["back"] == true; }).is_null());

    std::size_t from = TabHarness::messages().size();
    tabs->act({{"op", "back"}, {"id", "t1"}});
    auto back = tabs->wait_state(
        "t1",
        [&](const json& m) {
            return m["url"] == tabs->url("plain.html") && m["loading"] == false && m["forward"] == true;
        },
        20s, from);
    ASSERT_FALSE(back.is_null());
    EXPECT_EQ(back["back"], false);

    from = TabHarness::messages().size();
    tabs->act({{"op", "forward"}, {"id", "t1"}});
    auto forward = tabs->wait_state(
        "t1",
        [&](const json& m) {
            return m["url"] == tabs->url("second.html") && m["loading"] == false && m["forward"] == false;
        },
        20s, from);
    ASSERT_FALSE(forward.is_null());

    // The module checks the address itself too.
    from = TabHarness::messages().size();
    tabs->act({{"op", "go"}, {"id", "t1"}, {"url", "ftp://example.com/"}});
    EXPECT_FALSE(tabs->wait_state(
                         "t1", [](const json& m) { return m["error"] == "Invalid web address."; }, 5s, from)
                     .is_null());
}

// Where the tab's view is, in the host's coordinates, and its size.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Placement&) const = default;
};

Placement placement(TabHarness& tabs, WebKitWebView* view) {
    Placement p;
    GtkAllocation a{};
    gtk_widget_get_allocation(GTK_WIDGET(view), &a);
    gtk_widget_translate_coordinates(GTK_WIDGET(view), tabs.host(), 0, 0, &p.x, &p.y);
    p.width = a.width;
    p.height = a.height;
    return p;
}

TEST_F(BrowserTabs, LayoutPlacesClipsAndConcealsAndOneTabShowsAtATime) {
    ASSERT_FALSE(tabs->load("t1", tabs->url("plain.html")).is_null());
    EXPECT_TRUE(tabs->tab_views().empty());  // hidden, and not over the host, until laid out

    struct Case {
        json box;
        Placement expected;  // width 0: concealed
    };
    const std::vector<Case> cases = {
        {{{"x", 100}, {"y", 80}, {"width", 500}, {"height", 400}}, {100, 80, 500, 400}},
        {{{"x", 20.5}, {"y", 29.5}, {"width", 300.4}, {"height", 199.6}}, {21, 30, 300, 200}},
        {{{"x", 1000}, {"y", 700}, {"width", 400}, {"height", 300}}, {1000, 700, 200, 100}},
        {{{"x", 10}, {"y", 10}, {"width", 0}, {"height", 300}}, {}},
        {{{"x", "a"}, {"y", 10}, {"width", 300}, {"height", 300}}, {0, 10, 300, 300}},
        {{{"x", 1300}, {"y", 10}, {"width", 300}, {"height", 300}}, {}},
    };
    for (const auto& c : cases) {
        json action = c.box;
        action["op"] = "layout";
        action["id"] = "t1";
        tabs->act(action);
        if (c.expected.width == 0) {
            TabHarness::pump_for(100ms);
            EXPECT_EQ(tabs->shown_view(), nullptr) << c.box.dump();
            continue;
        }
        bool placed = TabHarness::pump_until(
            [&] {
                WebKitWebView* view = tabs->shown_view();
                return view && placement(*tabs, view) == c.expected;
            },
            5s);
        EXPECT_TRUE(placed) << c.box.dump();
    }

    // The page inside sees the box as its viewport.
    tabs->show("t1", 0, 0, 640, 480);
    TabHarness::pump_until([&] { return TabHarness::page_js(tabs->shown_view(), "return innerWidth") == "640"; }, 5s);
    EXPECT_EQ(TabHarness::page_js(tabs->shown_view(), "return [innerWidth, innerHeight]"), "[640,480]");

    // A second tab shown conceals the first; hide conceals it.
    ASSERT_FALSE(tabs->load("t2", tabs->url("second.html")).is_null());
    WebKitWebView* first = tabs->shown_view();
    tabs->show("t2");
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(first)));
    EXPECT_EQ(tabs->tab_views().size(), 2u);
    WebKitWebView* second = tabs->shown_view();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    tabs->act({{"op", "hide"}, {"id", "t2"}});
    EXPECT_EQ(tabs->shown_view(), nullptr);
    auto hidden = tabs->call("t2", "screenshot");
    EXPECT_EQ(hidden["error"], "Bring the page into view first.");
    EXPECT_TRUE(hidden["data"].is_null());
}

TEST_F(BrowserTabs, ZoomIsClampedToHalfAndTwice) {
    WebKitWebView* view = tabs->open("t1", "plain.html");
    ASSERT_NE(view, nullptr);
    const std::vector<std::pair<json, double>> cases = {{3, 2.0},     {0.1, 0.5},     {1.5, 1.5},
                                                        {"big", 0.5}, {nullptr, 0.5}, {1, 1.0}};
    for (const auto& [zoom, level] : cases) {
        tabs->act({{"op", "zoom"}, {"id", "t1"}, {"zoom", zoom}});
        EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), level) << zoom.dump();
    }
    tabs->act({{"op", "zoom"}, {"id", "t1"}, {"zoom", 2}});
    TabHarness::pump_until([&] { return TabHarness::page_js(view, "return innerWidth") == "450"; }, 5s);
    EXPECT_EQ(TabHarness::page_js(view, "return innerWidth"), "450");  // page zoom of a 900 px box
}

TEST_F(BrowserTabs, TabsOfOneScopeShareCookiesAndNoOtherScopeSeesThem) {
    struct Case {
        const char* id;
        const char* scope;
        const char* key;
        const char* seen;
    };
    const std::vector<Case> cases = {
        {"t1", "/projects/a", "k1", "cookies:k1=v"},
        {"t2", "/projects/a", "k2", "cookies:k1=v; k2=v"},
        {"t3", "/projects/b", "k3", "cookies:k3=v"},
    };
    for (const auto& c : cases) {
        std::size_t from = TabHarness::messages().size();
        tabs->act(
            {{"op", "go"}, {"id", c.id}, {"scope", c.scope}, {"url", tabs->url(std::string("cookie.html?") + c.key)}});
        EXPECT_FALSE(tabs->wait_state(
                             c.id, [&](const json& m) { return m["title"] == c.seen; }, 20s, from)
                         .is_null())
            << c.id;
        tabs->show(c.id);
    }
    // One ephemeral, sandboxed context per scope, never the default one; a content manager per tab.
    std::vector<WebKitWebView*> views = tabs->tab_views();
    ASSERT_EQ(views.size(), 3u);
    WebKitWebContext* a = webkit_web_view_get_context(views[0]);
    WebKitWebContext* b = webkit_web_view_get_context(views[2]);
    EXPECT_EQ(webkit_web_view_get_context(views[1]), a);
    EXPECT_NE(a, b);
    for (WebKitWebContext* context : {a, b}) {
        EXPECT_NE(context, webkit_web_context_get_default());
        EXPECT_TRUE(webkit_web_context_get_sandbox_enabled(context));
        EXPECT_TRUE(webkit_website_data_manager_is_ephemeral(webkit_web_context_get_website_data_manager(context)));
    }
    EXPECT_NE(webkit_web_view_get_user_content_manager(views[0]), webkit_web_view_get_user_content_manager(views[1]));
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(views[0])));
}

TEST_F(BrowserTabs, TheThirtyThirdTabIsRefusedAndUnknownTabsAnswerNothing) {
    for (int i = 1; i <= 32; ++i)
        tabs->act({{"op", "layout"}, {"id", "n" + std::to_string(i)}, {"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}});
    EXPECT_EQ(platform::browser_tab_count(), 32u);
    std::size_t from = TabHarness::messages().size();
    tabs->act({{"op", "go"}, {"id", "n33"}, {"url", tabs->url("plain.html")}});
    auto alert = tabs->wait_message([](const json& m) { return m["type"] == "alert"; }, from, 5s);
    EXPECT_EQ(alert, json({{"type", "alert"}, {"id", "n33"}, {"message", "Close a tab to open another."}}));
    EXPECT_EQ(platform::browser_tab_count(), 32u);

    // Operations on a tab that does not exist, other than go and layout, are dropped silently.
    from = TabHarness::messages().size();
    for (const char* op : {"find", "read", "screenshot", "close", "back", "hide"})
        tabs->act({{"op", op}, {"id", "missing"}, {"token", "t"}, {"query", "x"}});
    TabHarness::pump_for(300ms);
    EXPECT_EQ(TabHarness::messages().size(), from);
    EXPECT_EQ(platform::browser_tab_count(), 32u);

    tabs->act({{"op", "close"}, {"id", "n1"}});
    tabs->act({{"op", "layout"}, {"id", "n33"}, {"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}});
    EXPECT_EQ(platform::browser_tab_count(), 32u);

    // Reset closes every tab of every scope.
    tabs->act({{"op", "reset"}, {"id", "app"}});
    EXPECT_EQ(platform::browser_tab_count(), 0u);
}

// Clicks a control of the shown tab as the agent's bridge would: read, target, click.
json agent_click(TabHarness& tabs, const std::string& id, const std::string& label) {
    auto read = tabs.call(id, "read");
    for (const auto& control : read["data"]["controls"])
        if (control["label"] == label) {
            tabs.call(id, "target", {{"ref", control["ref"]}});
            return tabs.call(id, "click", {{"ref", control["ref"]}});
        }
    ADD_FAILURE() << "no control " << label << " in " << read.dump();
    return nullptr;
}

TEST_F(BrowserTabs, NewWindowsDownloadsAndOtherAppsStayOutOfTheTab) {
    const std::string links = tabs->url("links.html");
    ASSERT_FALSE(tabs->load("t1", links).is_null());
    tabs->show("t1");
    WebKitWebView* view = tabs->shown_view();

    // A new-window link in the shown tab asks for a new tab and does not navigate.
    std::size_t from = TabHarness::messages().size();
    EXPECT_EQ(agent_click(*tabs, "t1", "New window link")["data"], "Clicked. Read the page to verify.");
    auto asked = tabs->wait_message([](const json& m) { return m["type"] == "newTab"; }, from, 5s);
    EXPECT_EQ(asked, json({{"type", "newTab"}, {"id", "t1"}, {"url", tabs->url("second.html")}}));
    EXPECT_STREQ(webkit_web_view_get_uri(view), links.c_str());

    // window.open opens nothing and asks for nothing.
    from = TabHarness::messages().size();
    TabHarness::page_js(view, "document.getElementById('open').click(); return true");
    TabHarness::pump_for(500ms);
    for (std::size_t i = from; i < TabHarness::messages().size(); ++i)
        EXPECT_NE(TabHarness::messages()[i]["type"], "newTab") << TabHarness::messages()[i].dump();
    EXPECT_EQ(platform::browser_tab_count(), 1u);

    // The same link in a hidden tab asks for nothing.
    tabs->act({{"op", "hide"}, {"id", "t1"}});
    from = TabHarness::messages().size();
    TabHarness::page_js(view, "document.getElementById('blank').click(); return true");
    TabHarness::pump_for(500ms);
    for (std::size_t i = from; i < TabHarness::messages().size(); ++i)
        EXPECT_NE(TabHarness::messages()[i]["type"], "newTab");

    struct Case {
        const char* element;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"dl", "Open downloads and app links in your default browser."},
        {"bin", "Open this file in your default browser."},
        {"mail", "Open downloads and app links in your default browser."},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(tabs->load("t1", links).is_null());
        from = TabHarness::messages().size();
        TabHarness::page_js(view, std::string("document.getElementById('") + c.element + "').click(); return true");
        auto failed = tabs->wait_state(
            "t1", [&](const json& m) { return m["error"] == c.error; }, 10s, from);
        EXPECT_FALSE(failed.is_null()) << c.element;
        TabHarness::pump_for(300ms);
        EXPECT_STREQ(webkit_web_view_get_uri(view), links.c_str()) << c.element;
    }
}

GtkWidget* find_dialog(const std::string& title) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        const char* text = gtk_window_get_title(GTK_WINDOW(item->data));
        if (GTK_IS_DIALOG(item->data) && text && title == text && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    }
    g_list_free(windows);
    return found;
}

TEST_F(BrowserTabs, DialogsAlertConfirmPromptAndLeavingThePage) {
    WebKitWebView* view = tabs->open("t1", "dialogs.html");
    ASSERT_NE(view, nullptr);
    auto title_becomes = [&](const std::string& title, std::size_t from) {
        return !tabs->wait_state(
                        "t1", [&](const json& m) { return m["title"] == title; }, 10s, from)
                    .is_null();
    };

    std::size_t from = TabHarness::messages().size();
    TabHarness::page_js(view, "document.getElementById('alert').click(); return true");
    auto alert = tabs->wait_message([](const json& m) { return m["type"] == "alert"; }, from, 5s);
    ASSERT_FALSE(alert.is_null());
    EXPECT_EQ(alert["message"], "hello alert " + std::string(300 - 12, 'x'));
    EXPECT_TRUE(title_becomes("alerted", from));

    // A confirm asks the user with a modal dialog; OK and Cancel reach the page.
    const std::string asks = "127.0.0.1 asks";
    for (auto [response, seen] :
         {std::pair{GTK_RESPONSE_OK, "confirm=true"}, std::pair{GTK_RESPONSE_CANCEL, "confirm=false"}}) {
        from = TabHarness::messages().size();
        webkit_web_view_call_async_javascript_function(view, "document.getElementById('confirm').click()", -1, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
        GtkWidget* dialog = nullptr;
        ASSERT_TRUE(TabHarness::pump_until([&] { return (dialog = find_dialog(asks)) != nullptr; }, 5s));
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        GValue secondary = G_VALUE_INIT;
        g_value_init(&secondary, G_TYPE_STRING);
        g_object_get_property(G_OBJECT(dialog), "secondary-text", &secondary);
        EXPECT_STREQ(g_value_get_string(&secondary), "Proceed?");
        g_value_unset(&secondary);
        gtk_dialog_response(GTK_DIALOG(dialog), response);
        EXPECT_TRUE(title_becomes(seen, from)) << seen;
    }

    from = TabHarness::messages().size();
    TabHarness::page_js(view, "document.getElementById('prompt').click(); return true");
    EXPECT_TRUE(title_becomes("prompt=null", from));

    // A hidden tab's confirm is answered false at once, without a dialog.
    tabs->act({{"op", "hide"}, {"id", "t1"}});
    from = TabHarness::messages().size();
    TabHarness::page_js(view, "document.getElementById('confirm').click(); return true");
    EXPECT_TRUE(title_becomes("confirm=false", from));
    EXPECT_EQ(find_dialog(asks), nullptr);

    // A confirm while another dialog is open over the window is answered false at once.
    tabs->show("t1");
    GtkWidget* other =
        gtk_message_dialog_new(GTK_WINDOW(tabs->window()), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "busy");
    gtk_widget_show(other);
    from = TabHarness::messages().size();
    TabHarness::page_js(view, "document.title = 'again'; return true");
    EXPECT_TRUE(title_becomes("again", from));
    TabHarness::page_js(view, "document.getElementById('confirm').click(); return true");
    EXPECT_TRUE(title_becomes("confirm=false", from));
    EXPECT_EQ(find_dialog(asks), nullptr);
    gtk_widget_destroy(other);

    // beforeunload lets the page go.
    from = TabHarness::messages().size();
    TabHarness::page_js(view, "document.getElementById('leave').click(); return true");
    EXPECT_TRUE(title_becomes("Second page", from));
}

TEST_F(BrowserTabs, PermissionRequestsAreDenied) {
    WebKitWebView* view = tabs->open("t1", "permissions.html");
    ASSERT_NE(view, nullptr);
    // Shown, as the page the user looks at.
    std::size_t from = 0;
    auto answered = tabs->wait_state(
        "t1", [](const json& m) { return m["title"].get<std::string>().rfind("answers ", 0) == 0; }, 20s, from);
    ASSERT_FALSE(answered.is_null());
    auto answers = json::parse(answered["title"].get<std::string>().substr(8));
    EXPECT_EQ(answers["notifications"], "denied");
    EXPECT_EQ(answers["location"], "error 1");  // PERMISSION_DENIED
}

TEST_F(BrowserTabs, ASelfSignedCertificateIsAnErrorOfTheTab) {
    test::TempDir dir;
    auto made = test::run_process({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                   "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir / "tls.key", "-out",
                                   dir / "tls.crt", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                   "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(made.status, 0) << made.err;
    test::PythonServer https(
        {std::string(BRINDLEX_SOURCE_DIR) + "/tests/data/browser/page_server.py", dir / "tls.crt", dir / "tls.key"});
    ASSERT_GT(https.port(), 0);
    std::size_t from = TabHarness::messages().size();
    tabs->act(
        {{"op", "go"}, {"id", "t1"}, {"url", "https://127.0.0.1:" + std::to_string(https.port()) + "/plain.html"}});
    auto failed = tabs->wait_state(
        "t1", [](const json& m) { return !m["error"].get<std::string>().empty(); }, 20s, from);
    ASSERT_FALSE(failed.is_null());
    EXPECT_EQ(failed["error"], "Unacceptable TLS certificate");
}

std::vector<unsigned char> base64_bytes(const std::string& text) {
    gsize size = 0;
    guchar* data = g_base64_decode(text.c_str(), &size);
    std::vector<unsigned char> bytes(data, data + size);
    g_free(data);
    return bytes;
}

std::pair<int, int> image_size(const std::vector<unsigned char>& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    std::pair<int, int> size{image ? gdk_pixbuf_get_width(image) : 0, image ? gdk_pixbuf_get_height(image) : 0};
    g_object_unref(loader);
    return size;
}

TEST_F(BrowserTabs, ScreenshotsAreJpegsAtMostElevenHundredWideAndCopyFillsTheClipboard) {
    ASSERT_FALSE(tabs->load("t1", tabs->url("plain.html")).is_null());
    tabs->show("t1", 0, 0, 900, 600);

    auto other_port =
        tabs->call("t1", "screenshot", {{"origin", "http://127.0.0.1:" + std::to_string(tabs->port() + 1)}});
    EXPECT_EQ(other_port["error"], "Page changed. Share this tab again.");

    struct Case {
        int width, height;
        std::pair<int, int> image;
    };
    for (const auto& c :
         std::vector<Case>{{900, 600, {900, 600}}, {TabHarness::kWidth, TabHarness::kHeight, {1100, 733}}}) {
        tabs->show("t1", 0, 0, c.width, c.height);
        // The page takes the new size in its own process, after the view's allocation; a
        // snapshot taken before then is still of the old size.
        std::string width = std::to_string(c.width);
        TabHarness::pump_until([&] { return TabHarness::page_js(tabs->shown_view(), "return innerWidth") == width; }, 5s);
        auto shot = tabs->call("t1", "screenshot", {{"origin", tabs->origin()}});
        ASSERT_EQ(shot["error"], "") << shot.dump().substr(0, 300);
        auto bytes = base64_bytes(shot["data"]);
        ASSERT_GT(bytes.size(), 4u);
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 3),
                  (std::vector<unsigned char>{0xFF, 0xD8, 0xFF}));
        EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 2, bytes.end()), (std::vector<unsigned char>{0xFF, 0xD9}));
        EXPECT_EQ(image_size(bytes), c.image);
        EXPECT_EQ(shot["data"].get<std::string>().find('\n'), std::string::npos);
    }

    tabs->show("t1", 0, 0, 900, 600);
    auto copied = tabs->call("t1", "copy", {{"origin", tabs->origin()}});
    EXPECT_EQ(copied,
              json({{"type", "result"}, {"id", "t1"}, {"token", copied["token"]}, {"data", true}, {"error", ""}}));
    GdkPixbuf* image = gtk_clipboard_wait_for_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(image), 900);
    g_object_unref(image);
}

TEST_F(BrowserTabs, FindsAnswerEachSearchOnceAndInOrder) {
    ASSERT_NE(tabs->open("t1", "plain.html"), nullptr);
    EXPECT_EQ(tabs->call("t1", "find", {{"query", "needle"}})["data"], true);
    EXPECT_EQ(tabs->call("t1", "find", {{"query", "needle"}, {"reverse", true}})["data"], true);
    EXPECT_EQ(tabs->call("t1", "find", {{"query", "zebra"}})["data"], false);
    EXPECT_EQ(tabs->call("t1", "find", {{"query", ""}})["data"], false);

    // Overlapping searches: each token gets its own answer, in the order they were sent.
    std::size_t from = TabHarness::messages().size();
    const std::vector<std::pair<std::string, bool>> searches = {
        {"needle", true}, {"zebra", false}, {"needle", true}, {"three", true}};
    for (std::size_t i = 0; i < searches.size(); ++i)
        tabs->act({{"op", "find"}, {"id", "t1"}, {"token", "f" + std::to_string(i)}, {"query", searches[i].first}});
    ASSERT_TRUE(TabHarness::pump_until([&] { return of_type("result", "t1", from).size() >= searches.size(); }, 10s));
    TabHarness::pump_for(300ms);
    auto results = of_type("result", "t1", from);
    ASSERT_EQ(results.size(), searches.size());
    for (std::size_t i = 0; i < searches.size(); ++i) {
        EXPECT_EQ(results[i]["token"], "f" + std::to_string(i));
        EXPECT_EQ(results[i]["data"], searches[i].second) << searches[i].first;
    }
}

TEST_F(BrowserTabs, ClosingATabAnswersEveryPendingActionOnce) {
    ASSERT_NE(tabs->open("t1", "picker.html"), nullptr);
    std::size_t from = TabHarness::messages().size();
    tabs->act({{"op", "pick"}, {"id", "t1"}, {"token", "p"}});
    tabs->act({{"op", "find"}, {"id", "t1"}, {"token", "f"}, {"query", "Pick"}});
    tabs->act({{"op", "screenshot"}, {"id", "t1"}, {"token", "s"}});
    tabs->act({{"op", "close"}, {"id", "t1"}});
    TabHarness::pump_for(1s);
    auto results = of_type("result", "t1", from);
    ASSERT_EQ(results.size(), 3u);
    for (const auto& result : results) {
        EXPECT_EQ(result["error"], "The tab was closed.");
        EXPECT_TRUE(result["data"].is_null());
    }
    EXPECT_EQ(platform::browser_tab_count(), 0u);
    EXPECT_TRUE(tabs->tab_views().empty());
    EXPECT_TRUE(of_type("state", "t1", TabHarness::messages().size()).empty());
}

TEST_F(BrowserTabs, ACrashedPageIsAnErrorOfItsTabAndReloadBringsItBack) {
    ASSERT_NE(tabs->open("t1", "picker.html"), nullptr);
    std::size_t from = TabHarness::messages().size();
    tabs->act({{"op", "pick"}, {"id", "t1"}, {"token", "p"}});
    TabHarness::pump_for(200ms);
    webkit_web_view_terminate_web_process(tabs->shown_view());
    auto failed = tabs->wait_state(
        "t1", [](const json& m) { return m["error"] == "The page stopped responding. Reload to try again."; }, 10s,
        from);
    EXPECT_FALSE(failed.is_null());
    TabHarness::pump_for(500ms);
    auto results = of_type("result", "t1", from);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["token"], "p");
    EXPECT_EQ(results[0]["error"], "The page stopped responding. Reload to try again.");

    from = TabHarness::messages().size();
    tabs->act({{"op", "reload"}, {"id", "t1"}});
    auto back = tabs->settled("t1", from);
    ASSERT_FALSE(back.is_null());
    EXPECT_EQ(back["error"], "");
    EXPECT_EQ(tabs->call("t1", "read")["data"]["title"], "Picker");
}

// A loopback port nobody listens on: bound once by the OS's choice, then let go.
int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

TEST_F(BrowserTabs, AFailedLoadKeepsTheAddressItCouldNotOpen) {
    int refused = closed_port();
    ASSERT_GT(refused, 0);
    const std::string nobody = "http://127.0.0.1:" + std::to_string(refused) + "/nothing?q=1";
    struct Case {
        std::string address;
        std::string error;
    };
    // Port 1 and port 6000 are among those WebKit never connects to: it used to load about:blank
    // in their place and say nothing.
    const std::vector<Case> cases = {
        {nobody, "Could not connect to 127.0.0.1: Connection refused"},
        {"http://localhost:1/", "Not allowed to use restricted network port"},
        {"https://127.0.0.1:6000/x", "Not allowed to use restricted network port"},
    };
    for (const auto& c : cases) {
        // A fresh tab, and one that showed a page first.
        for (bool fresh : {true, false}) {
            SCOPED_TRACE(c.address + (fresh ? " in a new tab" : " after a page"));
            std::string id = fresh ? "new" : "used";
            if (!fresh) ASSERT_FALSE(tabs->load(id, tabs->url("plain.html")).is_null());
            std::size_t from = TabHarness::messages().size();
            tabs->act({{"op", "go"}, {"id", id}, {"url", c.address}, {"scope", "s"}});
            auto failed = tabs->wait_state(
                id, [&](const json& m) { return m["error"] != "" && m["loading"] == false; }, 10s, from);
            ASSERT_FALSE(failed.is_null());
            EXPECT_EQ(failed["error"], c.error);
            EXPECT_EQ(failed["url"], c.address);
            EXPECT_EQ(failed["title"], "") << "the title of the page before";
            EXPECT_EQ(failed["back"], false);
            // Nothing else comes in its place: no about:blank, no history entry of its own.
            TabHarness::pump_for(700ms);
            for (std::size_t i = from; i < TabHarness::messages().size(); ++i) {
                const auto& m = TabHarness::messages()[i];
                if (m["type"] != "state" || m["id"] != id) continue;
                EXPECT_NE(m["url"], "about:blank") << m.dump();
                if (m["error"] != "") EXPECT_EQ(m["url"], c.address) << m.dump();
            }
            tabs->act({{"op", "close"}, {"id", id}});
        }
    }

    // The next load that works shows its own address and no error.
    ASSERT_FALSE(tabs->load("t1", tabs->url("plain.html")).is_null());
    std::size_t from = TabHarness::messages().size();
    tabs->act({{"op", "go"}, {"id", "t1"}, {"url", nobody}});
    ASSERT_FALSE(tabs->wait_state(
                         "t1", [&](const json& m) { return m["url"] == nobody && m["error"] != ""; }, 10s, from)
                     .is_null());
    auto fine = tabs->load("t1", tabs->url("second.html"));
    ASSERT_FALSE(fine.is_null());
    EXPECT_EQ(fine["error"], "");
    EXPECT_EQ(fine["url"], tabs->url("second.html"));
}

TEST(BrowserAddresses, RestrictedPortsAreTheOnesBrowsersRefuse) {
    for (int port : {1, 7, 21, 22, 25, 110, 143, 587, 2049, 6000, 6665, 6669, 10080})
        EXPECT_TRUE(browser::is_restricted_port(port)) << port;
    for (int port : {0, 2, 80, 443, 3000, 5173, 6001, 6670, 8080, 10081, 65535})
        EXPECT_FALSE(browser::is_restricted_port(port)) << port;
}

// What WebKit offers in a real right-click menu of the shown tab, once its handlers have run.
std::vector<WebKitContextMenuAction> right_click_menu(WebKitWebView* view, int x, int y) {
    struct Seen {
        bool done = false;
        std::vector<WebKitContextMenuAction> actions;
    } seen;
    auto record =
        +[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) -> gboolean {
        auto* out = static_cast<Seen*>(data);
        for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
            out->actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
        out->done = true;
        return TRUE;  // no popup in the test
    };
    gulong handler = g_signal_connect(view, "context-menu", G_CALLBACK(record), &seen);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 3;
        gdk_event_set_device(event, pointer);
        gtk_widget_event(GTK_WIDGET(view), event);
        gdk_event_free(event);
    }
    TabHarness::pump_until([&] { return seen.done; }, 10s);
    g_signal_handler_disconnect(view, handler);
    return seen.actions;
}

TEST_F(BrowserTabs, TheContextMenuOffersNoNewWindowsOrDownloads) {
    WebKitWebView* view = tabs->open("t1", "links.html");
    ASSERT_NE(view, nullptr);
    std::string at = TabHarness::page_js(view,
                                         "const r = document.getElementById('bin').getBoundingClientRect();"
                                         "return [Math.round(r.left + 4), Math.round(r.top + r.height / 2)]");
    json point = json::parse(at, nullptr, false);
    ASSERT_TRUE(point.is_array()) << at;
    GtkAllocation box{};
    gtk_widget_get_allocation(GTK_WIDGET(view), &box);
    auto actions = right_click_menu(view, point[0].get<int>(), point[1].get<int>());
    ASSERT_FALSE(actions.empty()) << "no context menu came";
    auto has = [&](WebKitContextMenuAction action) {
        return std::find(actions.begin(), actions.end(), action) != actions.end();
    };
    EXPECT_TRUE(has(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK));
    EXPECT_TRUE(has(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD));
    EXPECT_FALSE(has(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW));
    EXPECT_FALSE(has(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK));
}

// A key press as X would deliver it to the focused tab view.
bool press(WebKitWebView* view, guint keyval, GdkModifierType modifiers) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                          &count) &&
        count > 0)
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gboolean handled = gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
    return handled;
}

TEST_F(BrowserTabs, CtrlShortcutsInsideTheTabGoToTheInterface) {
    WebKitWebView* view = tabs->open("t1", "plain.html");
    ASSERT_NE(view, nullptr);
    struct Case {
        guint keyval;
        GdkModifierType modifiers;
        const char* key;  // nullptr: passes to the page
        bool focus_to_interface;
    };
    const std::vector<Case> cases = {
        {GDK_KEY_l, GDK_CONTROL_MASK, "l", true},
        {GDK_KEY_f, GDK_CONTROL_MASK, "f", true},
        {GDK_KEY_r, GDK_CONTROL_MASK, "r", false},
        {GDK_KEY_bracketleft, GDK_CONTROL_MASK, "[", false},
        {GDK_KEY_plus, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK), "+", false},
        {GDK_KEY_L, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK), "l", true},
        {GDK_KEY_c, GDK_CONTROL_MASK, nullptr, false},
        {GDK_KEY_v, GDK_CONTROL_MASK, nullptr, false},
        {GDK_KEY_a, GDK_CONTROL_MASK, nullptr, false},
        {GDK_KEY_l, GdkModifierType(0), nullptr, false},
    };
    for (const auto& c : cases) {
        gtk_widget_grab_focus(GTK_WIDGET(view));
        ASSERT_TRUE(gtk_widget_has_focus(GTK_WIDGET(view)));
        std::size_t from = TabHarness::messages().size();
        press(view, c.keyval, c.modifiers);
        auto keys = of_type("key", "t1", from);
        if (c.key) {
            ASSERT_EQ(keys.size(), 1u) << c.key;
            EXPECT_EQ(keys[0]["key"], c.key);
        } else {
            EXPECT_TRUE(keys.empty()) << gdk_keyval_name(c.keyval);
        }
        EXPECT_EQ(gtk_widget_has_focus(tabs->host()), c.focus_to_interface) << gdk_keyval_name(c.keyval);
    }
    // A hidden tab sends no keys.
    tabs->act({{"op", "hide"}, {"id", "t1"}});
    std::size_t from = TabHarness::messages().size();
    press(view, GDK_KEY_l, GDK_CONTROL_MASK);
    EXPECT_TRUE(of_type("key", "t1", from).empty());
}

}  // namespace
}  // namespace brindlex
