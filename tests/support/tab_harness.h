// Real browser tabs for tests and benchmarks: an Xvfb of their own, a GTK window whose host
// widget sits in a GtkOverlay (as the interface's view does in the app), the loopback page
// server of tests/data/browser, and helpers that send actions to the tab module and wait, with
// the main loop running, for the messages it sends back. Header-only; main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/page_script.h"
#include "platform/browser/browser_tabs.h"
#include "tests/support/python_server.h"
#include "tests/support/xvfb_display.h"

namespace brindlex::test {

class TabHarness {
  public:
    using json = nlohmann::json;
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 800;

    // `source` is the project folder (for the fixture pages and their server).
    explicit TabHarness(const std::string& source, std::vector<std::string> server_args = {}) {
        static XvfbDisplay* display = new XvfbDisplay();  // one per process, as GTK is
        if (display->name().empty()) {
            problem_ = "Xvfb did not start (scripts/install.sh installs it)";
            return;
        }
        static bool started = gtk_init_check(nullptr, nullptr);
        if (!started) {
            problem_ = "GTK could not open the test display";
            return;
        }
        std::vector<std::string> args{source + "/tests/data/browser/page_server.py"};
        args.insert(args.end(), server_args.begin(), server_args.end());
        server_ = std::make_unique<PythonServer>(args);
        if (server_->port() <= 0) {
            problem_ = "the page server did not start";
            return;
        }
        script_ = std::string(browser::page_script());
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
        overlay_ = gtk_overlay_new();
        host_ = gtk_drawing_area_new();
        gtk_widget_set_can_focus(host_, TRUE);
        gtk_container_add(GTK_CONTAINER(overlay_), host_);
        gtk_container_add(GTK_CONTAINER(window_), overlay_);
        gtk_widget_show_all(window_);
        if (!pump_until(
                [&] { return gtk_widget_get_mapped(host_) && gtk_widget_get_allocated_width(host_) == kWidth; }))
            problem_ = "the test window did not map";
        gtk_widget_grab_focus(host_);
        messages().clear();
    }

    ~TabHarness() {
        if (window_) {
            act({{"op", "reset"}, {"id", "app"}});
            gtk_widget_destroy(window_);
            pump_for(std::chrono::milliseconds(50));
        }
    }

    TabHarness(const TabHarness&) = delete;
    TabHarness& operator=(const TabHarness&) = delete;

    // Empty when everything started.
    const std::string& problem() const { return problem_; }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(server_->port()) + "/" + path;
    }
    std::string origin(const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(server_->port());
    }
    int port() const { return server_->port(); }
    GtkWidget* host() const { return host_; }
    GtkWidget* overlay() const { return overlay_; }
    GtkWidget* window() const { return window_; }
    // The page script handed with every action (tests may shorten its timings).
    std::string& script() { return script_; }

    static std::vector<json>& messages() {
        static std::vector<json> list;
        return list;
    }
    static void collect(const char* text) { messages().push_back(json::parse(text)); }

    void act(json action) {
        platform::brindlex_browser(reinterpret_cast<platform::HostView*>(host_), action.dump(), script_, collect);
    }

    template <typename Predicate>
    static bool pump_until(Predicate done, std::chrono::milliseconds at_most = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + at_most;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
        }
        return true;
    }
    static void pump_for(std::chrono::milliseconds time) {
        auto deadline = std::chrono::steady_clock::now() + time;
        pump_until([&] { return std::chrono::steady_clock::now() > deadline; }, time + std::chrono::seconds(1));
    }

    // The first message from `from` on that matches; null when none came in time.
    json wait_message(const std::function<bool(const json&)>& match, std::size_t from = 0,
                      std::chrono::milliseconds at_most = std::chrono::seconds(20)) {
        json found = nullptr;
        std::size_t seen = from;
        pump_until(
            [&] {
                for (; seen < messages().size(); ++seen)
                    if (match(messages()[seen])) {
                        found = messages()[seen];
                        return true;
                    }
                return false;
            },
            at_most);
        return found;
    }

    // A state of the tab that matches, from now on; null when none came in time.
    json wait_state(const std::string& id, const std::function<bool(const json&)>& match,
                    std::chrono::milliseconds at_most = std::chrono::seconds(20), std::size_t from = 0) {
        return wait_message([&](const json& m) { return m["type"] == "state" && m["id"] == id && match(m); }, from,
                            at_most);
    }

    // Loads the address in the tab (made when new) and waits until it has loaded; the state.
    json load(const std::string& id, const std::string& address, const std::string& scope = "s") {
        std::size_t from = messages().size();
        act({{"op", "go"}, {"id", id}, {"url", address}, {"scope", scope}});
        return settled(id, from);
    }

    // The first state without loading after one with loading, from `from` on: the end of the
    // navigation that started there.
    json settled(const std::string& id, std::size_t from) {
        bool started = false;
        return wait_state(
            id,
            [&](const json& m) {
                if (m["loading"] == true) started = true;
                return started && m["loading"] == false;
            },
            std::chrono::seconds(20), from);
    }

    // Shows the tab at the box.
    void show(const std::string& id, int x = 0, int y = 0, int width = 900, int height = 600) {
        act({{"op", "layout"}, {"id", id}, {"x", x}, {"y", y}, {"width", width}, {"height", height}});
        pump_until([&] { return view_allocated(id, width, height); }, std::chrono::seconds(5));
    }

    // Loads a fixture page in the tab and shows it at the default box; the shown view, null when
    // the page did not load.
    WebKitWebView* open(const std::string& id, const std::string& path) {
        if (load(id, url(path)).is_null()) return nullptr;
        show(id);
        return shown_view();
    }

    // Sends a tokened action and waits for its result message (null when none came).
    json call(const std::string& id, const std::string& op, json extra = json::object(),
              std::chrono::milliseconds at_most = std::chrono::seconds(20)) {
        std::string token = "k" + std::to_string(++tokens_);
        extra["op"] = op;
        extra["id"] = id;
        extra["token"] = token;
        std::size_t from = messages().size();
        act(extra);
        return wait_message([&](const json& m) { return m["type"] == "result" && m["token"] == token; }, from, at_most);
    }

    // The tab views in the overlay, in the order they were added.
    std::vector<WebKitWebView*> tab_views() const {
        std::vector<WebKitWebView*> views;
        GList* children = gtk_container_get_children(GTK_CONTAINER(overlay_));
        for (GList* item = children; item; item = item->next)
            if (WEBKIT_IS_WEB_VIEW(item->data)) views.push_back(WEBKIT_WEB_VIEW(item->data));
        g_list_free(children);
        return views;
    }
    // The shown tab view, or null.
    WebKitWebView* shown_view() const {
        for (auto* view : tab_views())
            if (gtk_widget_get_visible(GTK_WIDGET(view))) return view;
        return nullptr;
    }

    // Runs a script in the page's own world of the shown (or given) view, as the page itself
    // would; the value as JSON text (empty on failure). Calls made this way count as user
    // gestures.
    static std::string page_js(WebKitWebView* view, const std::string& body) {
        struct Outcome {
            bool done = false;
            std::string json;
        } outcome;
        webkit_web_view_call_async_javascript_function(
            view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<Outcome*>(data);
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (value) {
                    char* text = jsc_value_to_json(value, 0);
                    out->json = text ? text : "null";
                    g_free(text);
                    g_object_unref(value);
                }
                out->done = true;
            },
            &outcome);
        pump_until([&] { return outcome.done; });
        return outcome.json;
    }

  private:
    bool view_allocated(const std::string&, int width, int height) const {
        WebKitWebView* view = shown_view();
        if (!view) return false;
        GtkAllocation a{};
        gtk_widget_get_allocation(GTK_WIDGET(view), &a);
        return a.width <= width && a.height <= height && a.width > 1;
    }

    std::string problem_;
    std::unique_ptr<PythonServer> server_;
    std::string script_;
    GtkWidget* window_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* host_ = nullptr;
    int tokens_ = 0;
};

}  // namespace brindlex::test
