// The event channel to the page: events from any thread queue up and reach the page's one
// function, window.__brindlexEvent(name, payloadJson), in the order they were emitted. A batch
// holds every event queued since the last one and goes to the page in one call; while two
// batches are with the page, the next waits for one of them to have run, so a busy page gets
// fewer, larger calls instead of a queue of small ones. Arguments travel as GVariant values,
// never spliced into script text, and no text is wrapped in JSON again. Also the window's
// close request, which the page may refuse.
#include <webkit2/webkit2.h>

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "lib/events.h"
#include "platform/shell/shell_state_linux.h"

namespace brindlex::platform::shell_detail {
namespace {

// The batch is one text: names and payloads alternating, each followed by U+0001, which no JSON
// text holds (a control character is escaped inside a JSON string and not allowed outside).
// Splitting it gives texts that share the batch's memory, and many small events cost little.
constexpr const char* kDeliverBatch =
    "const texts = batch.split('\\u0001');"
    "for (let i = 0; i + 1 < texts.length; i += 2) {"
    "  const deliver = window.__brindlexEvent;"
    "  if (typeof deliver !== 'function') continue;"
    "  try { deliver(texts[i], texts[i + 1]); } catch (e) { console.error(e); }"
    "}";

// While this many batches are with the page, newer events wait and join the next one.
constexpr int kBatchesWithThePage = 2;

constexpr const char* kDeliverClose =
    "const deliver = window.__brindlexEvent;"
    "if (typeof deliver !== 'function') return false;"
    "try { return deliver(name, payload) === true; } catch (e) { console.error(e); return false; }";

struct Queue {
    std::mutex lock;
    std::deque<QueuedEvent> events;
    bool scheduled = false;  // a drain is waiting in the main loop
    int in_flight = 0;       // batches the page has not finished running yet
};

Queue& queue() {
    static Queue* q = new Queue();
    return *q;
}

GVariant* arguments(std::initializer_list<std::pair<const char*, const std::string*>> entries) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [key, value] : entries)
        g_variant_builder_add(&builder, "{sv}", key, g_variant_new_string(value->c_str()));
    return g_variant_builder_end(&builder);
}

constexpr char kTextEnd = '\x01';
constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

// GVariant strings must be UTF-8 without NUL, and U+0001 ends a text: other bytes become U+FFFD.
void add_text(std::string& batch, const std::string& text) {
    bool clean = text.find(kTextEnd) == std::string::npos &&
                 g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
    if (clean) {
        batch += text;
    } else {
        char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        for (const char* c = valid; *c; ++c) {
            if (*c == kTextEnd)
                batch += kReplacement;
            else
                batch += *c;
        }
        g_free(valid);
    }
    batch += kTextEnd;
}

void send_batch(bool forced);

void on_batch_run(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    g_clear_error(&error);  // a page that went away: its events are gone with it
    auto& q = queue();
    {
        std::lock_guard guard(q.lock);
        --q.in_flight;
    }
    send_batch(false);
}

// Sends what is queued, unless enough batches are with the page already (then the end of one
// sends the rest); forced, it goes at once behind the batches already sent.
void send_batch(bool forced) {
    auto& q = queue();
    std::deque<QueuedEvent> events;
    auto& s = state();
    {
        std::lock_guard guard(q.lock);
        q.scheduled = false;
        if (q.in_flight >= kBatchesWithThePage && !forced) return;
        if (q.events.empty()) return;
        events.swap(q.events);
        if (s.view) ++q.in_flight;
    }
    if (!s.view) return;
    std::string batch = event_batch(events);
    webkit_web_view_call_async_javascript_function(s.view, kDeliverBatch, -1, arguments({{"batch", &batch}}), nullptr,
                                                   nullptr, nullptr, on_batch_run, nullptr);
}

gboolean drain(gpointer) {
    send_batch(false);
    return G_SOURCE_REMOVE;
}

void enqueue(std::string_view name, std::string payload) {
    auto& q = queue();
    bool schedule = false;
    {
        std::lock_guard guard(q.lock);
        q.events.emplace_back(std::string(name), std::move(payload));
        if (!q.scheduled && q.in_flight < kBatchesWithThePage) q.scheduled = schedule = true;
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

std::string event_batch(const std::deque<QueuedEvent>& events) {
    std::size_t size = 0;
    for (const auto& [name, payload] : events) size += name.size() + payload.size() + 2;
    std::string batch;
    batch.reserve(size);
    for (const auto& [name, payload] : events) {
        add_text(batch, name);
        add_text(batch, payload);
    }
    return batch;
}

void flush_events() { send_batch(true); }

void install_event_channel() {
    set_event_sink([](std::string_view name, std::string payload) { enqueue(name, std::move(payload)); });
}

void deliver_close_request() {
    auto& s = state();
    if (!s.view) return;
    flush_events();
    std::string name = "shell://close-requested";
    std::string payload = "{}";
    webkit_web_view_call_async_javascript_function(s.view, kDeliverClose, -1,
                                                   arguments({{"name", &name}, {"payload", &payload}}), nullptr,
                                                   nullptr, nullptr, on_close_answer, nullptr);
}

}  // namespace brindlex::platform::shell_detail
