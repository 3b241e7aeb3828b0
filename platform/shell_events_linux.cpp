// The event channel to the page: events from any thread queue up and reach the page's one
// function, window.__brindlexEvent(name, payloadJson), in the order they were emitted, in
// batches per turn of the main loop. Arguments travel as GVariant values, never spliced into
// script text. Also the window's close request, which the page may refuse.
#include <webkit2/webkit2.h>

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/events.h"
#include "platform/shell_state_linux.h"

namespace brindlex::platform::shell_detail {
namespace {

// The batch is one JSON text [[name, payloadJson], ...]; the page parses it itself.
constexpr const char* kDeliverBatch =
    "const list = JSON.parse(batch);"
    "for (const [name, payload] of list) {"
    "  const deliver = window.__brindlexEvent;"
    "  if (typeof deliver !== 'function') continue;"
    "  try { deliver(name, payload); } catch (e) { console.error(e); }"
    "}";

constexpr const char* kDeliverClose =
    "const deliver = window.__brindlexEvent;"
    "if (typeof deliver !== 'function') return false;"
    "try { return deliver(name, payload) === true; } catch (e) { console.error(e); return false; }";

struct Queue {
    std::mutex lock;
    std::deque<std::pair<std::string, std::string>> events;
    bool scheduled = false;
};

Queue& queue() {
    static Queue* q = new Queue();
    return *q;
}

GVariant* arguments(std::initializer_list<std::pair<const char*, const std::string*>> entries) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [key, value] : entries) g_variant_builder_add(&builder, "{sv}", key, g_variant_new_string(value->c_str()));
    return g_variant_builder_end(&builder);
}

// GVariant strings must be UTF-8; names and payloads that are not become readable text.
std::string batch_text(std::deque<std::pair<std::string, std::string>>& events) {
    auto list = nlohmann::json::array();
    for (auto& [name, payload] : events) list.push_back(nlohmann::json::array({std::move(name), std::move(payload)}));
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

gboolean drain(gpointer) {
    flush_events();
    return G_SOURCE_REMOVE;
}

void enqueue(std::string_view name, std::string payload) {
    auto& q = queue();
    bool schedule = false;
    {
        std::lock_guard guard(q.lock);
        q.events.emplace_back(std::string(name), std::move(payload));
        if (!q.scheduled) q.scheduled = schedule = true;
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
}

void on_close_answer(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    bool taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    g_clear_error(&error);
    auto& s = state();
    if (taken || !s.window) return;
    // Nobody took the request (no interface, or it failed): the window closes.
    s.allow_close = true;
    gtk_widget_destroy(GTK_WIDGET(s.window));
}

}  // namespace

void flush_events() {
    auto& q = queue();
    std::deque<std::pair<std::string, std::string>> events;
    {
        std::lock_guard guard(q.lock);
        events.swap(q.events);
        q.scheduled = false;
    }
    auto& s = state();
    if (events.empty() || !s.view) return;
    std::string batch = batch_text(events);
    webkit_web_view_call_async_javascript_function(s.view, kDeliverBatch, -1, arguments({{"batch", &batch}}), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

void install_event_channel() { set_event_sink([](std::string_view name, std::string payload) { enqueue(name, std::move(payload)); }); }

void deliver_close_request() {
    auto& s = state();
    if (!s.view) return;
    flush_events();
    std::string name = "shell://close-requested";
    std::string payload = "{}";
    webkit_web_view_call_async_javascript_function(s.view, kDeliverClose, -1, arguments({{"name", &name}, {"payload", &payload}}),
                                                   nullptr, nullptr, nullptr, on_close_answer, nullptr);
}

}  // namespace brindlex::platform::shell_detail
