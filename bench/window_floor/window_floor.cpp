// The floor of the window benchmarks: a bare GTK 3 window with one WebKitWebView, configured as
// the app configures its main view (persistent, sandboxed web context, the same cache model and
// window size), showing a tiny page from a custom scheme. It answers `ipc://localhost/home_dir`
// as the app does, carries the same first-paint mark under WebDriver, and nothing else: what it
// costs to start, paint and hold is what WebKit itself costs. bench/window_floor/compare.py
// launches it and the app in turn.
//
//     window_floor [--root DIR]     DIR (or $BRINDLEX_FLOOR_ROOT): serve these files instead of
//                                   the tiny page ("/" is index.html), to measure a page copied
//                                   out of the app.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/shell/first_paint_probe.h"

namespace {

// make_context registers this scheme and kOrigin begins with it, so the two change together;
// otherwise activate loads an address that serve_page does not answer.
constexpr const char* kScheme = "floor";
// Also sent as Access-Control-Allow-Origin, which is compared exactly with the page's origin, so
// it carries no trailing slash; activate adds the "/" for the load.
constexpr const char* kOrigin = "floor://app";

constexpr const char* kTinyPage = R"html(<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <title>Floor</title>
    <style>html { background: #15171d; color: #edf0f8; font: 14px sans-serif; }</style>
  </head>
  <body>
    <div id="root"></div>
    <script type="module">
      document.getElementById("root").innerHTML = "<h1>Floor</h1><p>A bare WebKit window.</p>";
    </script>
  </body>
</html>
)html";

// One instance serves the whole process: main fills root and home_json before the main loop
// starts, activate fills window and view, and the callbacks read them through floor_state.
struct Floor {
    // Null until activate runs and again once the window is destroyed, which is what on_view_close
    // tests.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string root;  // empty: the tiny page
    std::string home_json;
};

Floor& floor_state() {
    static Floor floor;
    return floor;
}

// Sends one complete answer. A null type leaves out the content type, and cors adds the headers
// that let the page at kOrigin read a reply from another scheme.
void finish(WebKitURISchemeRequest* request, int status, const char* type, std::string body, bool cors) {
    // WebKit may read the stream after this function returns, so the body moves to the heap and is
    // deleted by the free function when the last reference to the bytes goes.
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    // Any status other than 200 and 204 gets the phrase "Not Found", so a new status needs its own
    // case here.
    webkit_uri_scheme_response_set_status(response, status,
                                          status == 200   ? "OK"
                                          : status == 204 ? "No Content"
                                                          : "Not Found");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (type) {
        webkit_uri_scheme_response_set_content_type(response, type);
        soup_message_headers_replace(headers, "Content-Type", type);
    }
    if (cors) {
        soup_message_headers_replace(headers, "Access-Control-Allow-Origin", kOrigin);
        soup_message_headers_replace(headers, "Vary", "Origin");
    }
    // 204 is used only for the preflight: it admits a POST with a Content-Type header and lets the
    // answer be cached for 86400 seconds, one day.
    if (status == 204) {
        soup_message_headers_replace(headers, "Access-Control-Allow-Methods", "POST");
        soup_message_headers_replace(headers, "Access-Control-Allow-Headers", "Content-Type");
        soup_message_headers_replace(headers, "Access-Control-Max-Age", "86400");
    }
    // The response takes ownership of the headers, so they are not released below, unlike the
    // three objects created above.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The type matters beyond display: WebKit refuses to run a module script that lacks a JavaScript
// type. Suffixes are matched case-sensitively, so "/A.JS" falls through to the binary default.
const char* type_of(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
    };
    // For "/index.html", 11 characters long, the suffix ".html" is compared from position 6. The
    // length test comes first because a shorter path would make the start position wrap around.
    for (const auto& [suffix, type] : types)
        if (path.size() >= std::strlen(suffix) &&
            path.compare(path.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            return type;
    return "application/octet-stream";
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    auto& floor = floor_state();
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
    // "/" becomes "/index.html" and "/docs/" becomes "/docs/index.html", so both modes below see a
    // file path.
    if (path.empty() || path.back() == '/') path += "index.html";
    if (floor.root.empty()) {
        if (path == "/index.html")
            finish(request, 200, "text/html; charset=utf-8", kTinyPage, false);
        else
            finish(request, 404, "text/plain", "Not found", false);
        return;
    }
    // A parent step could lead out of root. The test is on the bare substring, so a file name such
    // as "/a..b.js" is refused too.
    if (path.find("..") != std::string::npos) {
        finish(request, 404, "text/plain", "Not found", false);
        return;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    std::string file = floor.root + path;
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
        finish(request, 404, "text/plain", "Not found", false);
        return;
    }
    // Built with the length, not as a C string, because images and fonts contain zero bytes.
    std::string body(contents, length);
    g_free(contents);
    finish(request, 200, type_of(path), std::move(body), false);
}

void serve_ipc(WebKitURISchemeRequest* request, gpointer) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The preflight is answered before the path is examined, so an unknown command still gets past
    // it and receives the readable 404 below.
    if (method && std::strcmp(method, "OPTIONS") == 0) {
        finish(request, 204, nullptr, "", true);
        return;
    }
    if (path && std::strcmp(path, "/home_dir") == 0) {
        finish(request, 200, "application/json", floor_state().home_json, true);
        return;
    }
    // The inner quotes make the body a valid JSON string, matching its declared type.
    finish(request, 404, "application/json", "\"not a command of the floor window\"", true);
}

// A WebDriver session asks for a view to drive; it gets the one already on screen instead of a new
// window, so activate must have created it as controlled by automation.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return floor_state().view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

// Destroying the window runs the "destroy" handler set in activate, which clears the pointer, so a
// second close does nothing.
void on_view_close(WebKitWebView*, gpointer) {
    auto& floor = floor_state();
    if (floor.window) gtk_widget_destroy(floor.window);
}

// Puts a backslash before quotes and backslashes: a folder /home/a"b is written as "/home/a\"b".
// The text must not be null.
std::string json_string(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') out += '\\';
        out += *c;
    }
    return out + "\"";
}

WebKitWebContext* make_context(bool driven) {
    std::string cache = std::string(g_get_user_cache_dir()) + "/brindlex-floor/webview";
    std::string data = std::string(g_get_user_data_dir()) + "/brindlex-floor/webview";
    g_mkdir_with_parents(cache.c_str(), 0700);
    g_mkdir_with_parents(data.c_str(), 0700);
    auto* manager =
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr));
    auto* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Has to be set before the context starts its first web process, so it stays ahead of the
    // view's creation.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_web_context_register_uri_scheme(context, kScheme, serve_page, nullptr, nullptr);
    // Both schemes are marked secure and CORS-enabled: the page on one fetches from the other, and
    // without this WebKit would treat the request as insecure or refuse it.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_register_uri_scheme(context, "ipc", serve_ipc, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
    if (driven) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    return context;
}

void activate(GtkApplication* app, gpointer) {
    auto& floor = floor_state();
    const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
    // A variable that is set but empty counts as not driven.
    bool driven = server && *server;
    WebKitWebContext* context = make_context(driven);
    auto* manager = webkit_user_content_manager_new();
    // The probe is added before the view exists and loads, so it is in place when the first
    // document starts. It runs in its own script world, apart from the page's globals.
    if (driven) {
        auto* script = webkit_user_script_new_for_world(
            brindlex::platform::kFirstPaintProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, brindlex::platform::kFirstPaintProbeWorld, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    // These properties can be set only at construction, hence g_object_new with all of them at
    // once.
    floor.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              manager, "is-controlled-by-automation", driven ? TRUE : FALSE, nullptr));
    g_object_unref(manager);
    g_signal_connect(floor.view, "close", G_CALLBACK(on_view_close), nullptr);
    floor.window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(floor.window), "Floor");
    gtk_window_set_default_size(GTK_WINDOW(floor.window), 1440, 900);
    g_signal_connect(floor.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { floor_state().window = nullptr; }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(floor.window), GTK_WIDGET(floor.view));
    webkit_web_view_load_uri(floor.view, (std::string(kOrigin) + "/").c_str());
    gtk_widget_show_all(floor.window);
    gtk_window_present(GTK_WINDOW(floor.window));
}

}  // namespace

int main(int argc, char** argv) {
    auto& floor = floor_state();
    // Read before the arguments, so --root overrides the environment.
    if (const char* root = std::getenv("BRINDLEX_FLOOR_ROOT")) floor.root = root;
    for (int i = 1; i < argc; ++i) {
        // A trailing --root with no folder after it fails this test and ends in the usage message
        // with status 2.
        if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            floor.root = argv[++i];
        } else {
            g_printerr("usage: %s [--root DIR]\n", argv[0]);
            return 2;
        }
    }
    while (!floor.root.empty() && floor.root.back() == '/') floor.root.pop_back();
    floor.home_json = json_string(g_get_home_dir());
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    // Passes an argument count of 1 so that GApplication sees only the program name; it would
    // reject --root as an unknown option.
    int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    return status;
}
