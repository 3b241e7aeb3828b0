// The two schemes of the main web context: "brindlex" serves the embedded interface files by
// exact key under the content security policy; "ipc" carries commands (docs/ipc.md). Only the
// main view showing the app's own origin may call; anything else gets 403 and nothing runs.
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "config/page_origins.h"
#include "lib/embedded_files.h"
#include "platform/glib_owners_linux.h"
#include "platform/shell/command_body.h"
#include "platform/shell/shell_state_linux.h"

namespace brindlex::platform::shell_detail {
namespace {

// What `finish` turns into a response. An empty `content_type` means no type is set at all, as for
// the 204 preflight answer; `headers` are applied after the type.
struct Answer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Covers the statuses the handlers below send. A new status needs its own case here, or it goes
// out with the phrase "Error".
const char* reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        default:
            return "Error";
    }
}

void finish(WebKitURISchemeRequest* request, Answer answer) {
    // The body's bytes move into the stream without a copy.
    auto* owned = new std::string(std::move(answer.body));
    // The string object itself is on the heap because a short string keeps its characters inside
    // the object; moving it would leave `data()` pointing at the old place. The callback deletes
    // it when the last reference to the bytes goes.
    auto* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    gsize size = g_bytes_get_size(bytes);
    auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    // Drops only our reference. The stream holds its own, so the body lives as long as the stream
    // does.
    g_bytes_unref(bytes);
    auto response =
        GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), answer.status, reason_phrase(answer.status));
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!answer.content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
        // fetch() reads the header, not the scheme response's own type.
        soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
    }
    // Replace, not append: each name goes out once, and a repeated name keeps its last value.
    for (const auto& [name, value] : answer.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Decides whether a charset is added to the type. `substr` clamps, so a type shorter than five
// characters just fails to match.
bool is_text_type(std::string_view mime) {
    return mime.substr(0, 5) == "text/" || mime == "application/json" || mime == "image/svg+xml";
}

// ---- the app scheme ----

void serve_app_file(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!uri || !is_app_uri(uri) || !path) {
        finish(request, Answer{404, "text/plain; charset=utf-8", "Not found", {}});
        return;
    }
    auto file = embedded_file(path);
    if (!file) {
        finish(request, Answer{404, "text/plain; charset=utf-8", "Not found", {}});
        return;
    }
    Answer answer;
    answer.content_type = file->mime;
    // "text/html" becomes "text/html; charset=utf-8", while "image/png" stays as it is. The policy
    // check that follows must therefore compare `file->mime`, not the extended `content_type`.
    if (is_text_type(file->mime)) answer.content_type += "; charset=utf-8";
    if (file->mime == "text/html")
        answer.headers.emplace_back("Content-Security-Policy", state().config.policy_for_page(path));
    answer.body = std::move(file->bytes);
    finish(request, std::move(answer));
}

// ---- the ipc scheme ----

std::string json_text(std::string_view text) {
    // Compact output with non-ASCII characters left as they are. The replace handler puts U+FFFD
    // in place of invalid UTF-8, where the default handler would throw. The result includes the
    // quotes: Forbidden becomes "Forbidden".
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The page and the command scheme are different origins, so without these headers the page's fetch
// could not read the answer. The allowed origin is the fixed page origin, not an echo of the
// request's.
Answer cors(Answer answer) {
    answer.headers.emplace_back("Access-Control-Allow-Origin", config::page_origin());
    answer.headers.emplace_back("Vary", "Origin");
    return answer;
}

Answer failure(int status, std::string_view text) {
    return cors(Answer{status, "application/json", json_text(text), {}});
}

// Takes the reply by value: a long text or file moves into the answer instead of being copied.
Answer answer_for(Reply reply) {
    // Must come before `value()`, which is only read from a successful result. An error becomes
    // 404 when the reply is marked `not_found`, otherwise 400, with its message as a JSON string.
    if (!reply.result.ok()) return failure(reply.not_found ? 404 : 400, reply.result.message());
    auto& value = reply.result.value();
    if (auto* bytes = std::get_if<Bytes>(&value))
        return cors(Answer{200, "application/octet-stream", std::string(bytes->data.begin(), bytes->data.end()), {}});
    if (auto* text = std::get_if<RawString>(&value))
        return cors(Answer{200, "text/plain; charset=utf-8", std::move(text->text), {}});
    // The last alternative is assumed: `std::get` throws if the reply holds anything but JSON
    // here, so a new kind of reply needs its own branch above.
    return cors(Answer{200, "application/json", std::move(std::get<JsonText>(value).text), {}});
}

// Only the main view, while it shows a page of this build's page origin (the app's own; the
// development server's in development builds), and only requests that origin made.
bool caller_admitted(WebKitURISchemeRequest* request) {
    auto& s = state();
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (!view || view != s.view) return false;
    // The address is looked up on each request, so a view that has moved to another page loses
    // access at once.
    const char* shown = webkit_web_view_get_uri(view);
    if (!shown || !config::is_page_uri(shown)) return false;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (!origin || std::string_view(origin) != config::page_origin()) return false;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // The slash after the host belongs to the prefix, so a longer host that merely begins with
    // "localhost" does not match.
    std::string prefix = std::string(config::kIpcScheme) + "://localhost/";
    return uri && std::string_view(uri).substr(0, prefix.size()) == prefix;
}

// Reads synchronously and returns an empty string when the request has no body stream. A body of
// 150 KiB takes at least three reads of the 64 KiB buffer, then one that returns 0 and ends the
// loop.
std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    auto stream = GRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return body;
    char buffer[64 * 1024];
    for (;;) {
        gssize got = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0) break;
        body.append(buffer, static_cast<std::size_t>(got));
    }
    return body;
}

// The Content-Type of a command request, parsed by the HTTP layer.
BodyType body_type(WebKitURISchemeRequest* request) {
    BodyType type;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    GHashTable* raw_params = nullptr;
    const char* media = headers ? soup_message_headers_get_content_type(headers, &raw_params) : nullptr;
    // Owns the table before the early return below, so it is freed on either path; a null table is
    // never passed to the deleter.
    auto params = std::unique_ptr<GHashTable, decltype(&g_hash_table_destroy)>(raw_params, &g_hash_table_destroy);
    if (!media) return type;
    type.media_type = media;
    // libsoup's parameter table matches names in any letter case.
    if (const auto* key = params ? static_cast<const char*>(g_hash_table_lookup(params.get(), "key")) : nullptr)
        type.key = key;
    return type;
}

// The reply may come from any thread; the request is finished on the main thread.
ReplyChannel reply_channel(WebKitURISchemeRequest* request, std::string name) {
    // The extra reference keeps the request alive after `serve_command` returns, since a command
    // may answer later. The callback and any posted task share it.
    auto held = std::make_shared<GRef<WebKitURISchemeRequest>>(GRef<WebKitURISchemeRequest>::retain(request));
    return ReplyChannel(std::move(name), [held](Reply reply) {
        // The conversion runs on the replying thread, so only `finish` is left for the main
        // thread. The shared pointer lets the posted lambda be copied without copying the body.
        auto answer = std::make_shared<Answer>(answer_for(std::move(reply)));
        if (g_main_context_is_owner(g_main_context_default())) {
            finish(held->get(), std::move(*answer));
            return;
        }
        post_to_main_thread([held, answer] { finish(held->get(), std::move(*answer)); });
    });
}

// Admission comes first, before the method is looked at or the body read, so a refused request
// reaches neither the decoder nor a command.
void serve_command(WebKitURISchemeRequest* request, gpointer) {
    if (!caller_admitted(request)) {
        // No CORS header: a refused page cannot even read why.
        finish(request, Answer{403, "application/json", json_text("Forbidden"), {}});
        return;
    }
    // A missing method becomes an empty string and ends in the 405 below.
    std::string method =
        webkit_uri_scheme_request_get_http_method(request) ? webkit_uri_scheme_request_get_http_method(request) : "";
    // The browser's CORS preflight, answered without running a command. It passes the same
    // admission check as a call. The maximum age of 86400 seconds is one day, though a browser may
    // cap it lower.
    if (method == "OPTIONS") {
        auto answer = cors(Answer{204, "", "", {}});
        answer.headers.emplace_back("Access-Control-Allow-Methods", "POST");
        answer.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
        answer.headers.emplace_back("Access-Control-Max-Age", "86400");
        finish(request, std::move(answer));
        return;
    }
    if (method != "POST") {
        finish(request, failure(405, "Commands are called with POST"));
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The path without its leading slash: "/shell_x" gives "shell_x". A null path, or one without
    // the slash, gives an empty name.
    std::string name = path && path[0] == '/' ? path + 1 : "";

    CommandCall call;
    call.name = name;
    call.window = "main";
    auto payload = decode_command_body(name, body_type(request), read_body(request));
    // A body that does not decode is answered here, before the reply channel exists and before any
    // command runs.
    if (!payload.ok()) {
        finish(request, failure(400, payload.message()));
        return;
    }
    call.payload = std::move(payload).value();

    ReplyChannel reply = reply_channel(request, name);
    // The "shell_" prefix is reserved: such a name never reaches the `on_command` hook, even when
    // `run_builtin` does not know it.
    if (name.rfind("shell_", 0) == 0) {
        if (!run_builtin(call, reply)) reply.send_not_found();
        return;
    }
    auto& hooks = state().hooks;
    // Returning true means the hook has taken the call and owes the reply; false, or no hook set,
    // is answered as not found here. `call` is moved because this is its last use.
    if (!hooks.on_command || !hooks.on_command(std::move(call), reply)) reply.send_not_found();
}

}  // namespace

// Both handlers get null user data and work from `state()` instead. Secure keeps WebKit from
// treating the schemes as insecure content; CORS-enabled lets pages make cross-origin requests to
// them, which each command call is.
void register_schemes(WebKitWebContext* context) {
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_web_context_register_uri_scheme(context, config::kAppScheme, serve_app_file, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, config::kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kAppScheme);
    webkit_web_context_register_uri_scheme(context, config::kIpcScheme, serve_command, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, config::kIpcScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kIpcScheme);
}

}  // namespace brindlex::platform::shell_detail
