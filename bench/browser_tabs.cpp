// Browser tabs under an Xvfb of their own, each figure beside a bare WebKit peer measured in the
// same run, alternating so both see the same machine:
// - tab creation: from `go` to the first state with `loading` false on a small loopback page,
//   against a bare WebKitWebView on a fresh ephemeral context loading the same page;
// - page-script round trip: `read` from brindlex_browser to its `result` callback, against a bare
//   isolated-world call_async_javascript_function echo.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tab_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using brindlex::test::TabHarness;
using nlohmann::json;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A bare view on a fresh ephemeral, sandboxed context: load to the end of the load.
double bare_creation(const std::string& url) {
    auto* manager = webkit_website_data_manager_new_ephemeral();
    auto* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    auto start = Clock::now();
    auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context)));
    bool done = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }),
                     &done);
    webkit_web_view_load_uri(view, url.c_str());
    TabHarness::pump_until([&] { return done; });
    double elapsed = ms_since(start);
    gtk_widget_destroy(GTK_WIDGET(view));
    g_object_unref(view);
    g_object_unref(context);
    return elapsed;
}

double tab_creation(TabHarness& tabs, const std::string& id, const std::string& url) {
    auto start = Clock::now();
    std::size_t from = TabHarness::messages().size();
    // A scope of its own: a fresh context, as for the bare view.
    tabs.act({{"op", "go"}, {"id", id}, {"url", url}, {"scope", id}});
    tabs.settled(id, from);
    double elapsed = ms_since(start);
    tabs.act({{"op", "close"}, {"id", id}});
    return elapsed;
}

struct Echo {
    WebKitWebView* view = nullptr;
    bool done = false;
};

double bare_echo(Echo& echo, const std::string& text) {
    echo.done = false;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "actionText", g_variant_new_string(text.c_str()));
    auto start = Clock::now();
    webkit_web_view_call_async_javascript_function(
        echo.view, "return JSON.parse(actionText)", -1, g_variant_builder_end(&builder), "bench-echo", nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value) {
                g_free(jsc_value_to_json(value, 0));
                g_object_unref(value);
            }
            static_cast<Echo*>(data)->done = true;
        },
        &echo);
    TabHarness::pump_until([&] { return echo.done; });
    return ms_since(start);
}

}  // namespace

int main() {
    std::string source = std::filesystem::path(__FILE__).parent_path().parent_path().string();
    TabHarness tabs(source);
    if (!tabs.problem().empty()) {
        std::fprintf(stderr, "browser_tabs: %s\n", tabs.problem().c_str());
        return 1;
    }
    const std::string page = tabs.url("second.html");

    // Warm-up: the first web and network processes of the run pay for loading their libraries.
    bare_creation(page);
    tab_creation(tabs, "warm", page);

    constexpr int kCreations = 12;
    std::vector<double> ours, bare;
    for (int i = 0; i < kCreations; ++i) {
        ours.push_back(tab_creation(tabs, "c" + std::to_string(i), page));
        bare.push_back(bare_creation(page));
    }
    double tab_ms = median(ours);
    double bare_ms = median(bare);
    std::printf(
        "tab creation (go to loaded state), median of %d: %.1f ms; bare WebKitWebView: %.1f ms; ratio %.2fx (goal <= "
        "1.2x)\n",
        kCreations, tab_ms, bare_ms, tab_ms / bare_ms);

    // Round trips on the same small page, the tab shown as the panel would show it.
    tabs.load("rt", tabs.url("plain.html"));
    tabs.show("rt");
    Echo echo;
    {
        auto* content = webkit_user_content_manager_new();
        echo.view = WEBKIT_WEB_VIEW(
            g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr)));
        g_object_unref(content);
        bool loaded = false;
        g_signal_connect(echo.view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                             if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                         }),
                         &loaded);
        webkit_web_view_load_uri(echo.view, tabs.url("plain.html").c_str());
        TabHarness::pump_until([&] { return loaded; });
    }
    const std::string action = json({{"op", "read"}, {"id", "rt"}, {"token", "x"}}).dump();
    for (int i = 0; i < 20; ++i) {
        tabs.call("rt", "read");
        bare_echo(echo, action);
    }
    constexpr int kTrips = 300;
    std::vector<double> reads, echoes;
    for (int i = 0; i < kTrips; ++i) {
        auto start = Clock::now();
        tabs.call("rt", "read");
        reads.push_back(ms_since(start));
        echoes.push_back(bare_echo(echo, action));
    }
    double read_ms = median(reads);
    double echo_ms = median(echoes);
    std::printf(
        "page-script round trip (read to result), median of %d: %.2f ms; bare isolated-world echo: %.2f ms; ratio "
        "%.2fx (goal <= 1.5x)\n",
        kTrips, read_ms, echo_ms, read_ms / echo_ms);
    gtk_widget_destroy(GTK_WIDGET(echo.view));
    g_object_unref(echo.view);
    return 0;
}
