// The shell's built-in commands the interface may call (the configuration's permission set):
// closing the window after its guard, its title, dragging and maximising it, the two native
// dialogs, emitting an event back to the page and the view's tooltip text.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>

#include "lib/events.h"
#include "platform/shell/shell_state_linux.h"

namespace brindlex::platform::shell_detail {
namespace {

using Builtin = std::function<void(const CommandCall&, ReplyChannel&)>;

void destroy_window(const CommandCall&, ReplyChannel& reply) {
    reply.send(null_reply());
    auto& s = state();
    if (!s.window) return;
    s.allow_close = true;
    // After the reply has gone out: destroying the view now would drop it.
    g_idle_add(
        +[](gpointer) -> gboolean {
            if (state().window) gtk_widget_destroy(GTK_WIDGET(state().window));
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void set_title(const CommandCall& call, ReplyChannel& reply) {
    auto title = Args(call).required<std::string>("title");
    if (!title.ok()) return reply.send(std::move(title).error());
    if (state().window) gtk_window_set_title(state().window, title->c_str());
    reply.send(null_reply());
}

void start_dragging(const CommandCall&, ReplyChannel& reply) {
    auto& s = state();
    if (s.window && s.last_press)
        gtk_window_begin_move_drag(s.window, static_cast<gint>(s.last_press->button),
                                   static_cast<gint>(s.last_press->x_root), static_cast<gint>(s.last_press->y_root),
                                   s.last_press->time);
    reply.send(null_reply());
}

void toggle_maximize(const CommandCall&, ReplyChannel& reply) {
    auto& s = state();
    if (s.window) {
        if (gtk_window_is_maximized(s.window))
            gtk_window_unmaximize(s.window);
        else
            gtk_window_maximize(s.window);
    }
    reply.send(null_reply());
}

// The text of the titled element under the pointer, "" while there is none or it must not show.
void tooltip(const CommandCall& call, ReplyChannel& reply) {
    auto text = Args(call).required<std::string>("text");
    if (!text.ok()) return reply.send(std::move(text).error());
    set_tooltip(std::move(*text));
    reply.send(null_reply());
}

void emit(const CommandCall& call, ReplyChannel& reply) {
    Args args(call);
    auto event = args.required<std::string>("event");
    if (!event.ok()) return reply.send(std::move(event).error());
    auto payload = args.optional<nlohmann::json>("payload");
    if (!payload.ok()) return reply.send(std::move(payload).error());
    std::string text = *payload ? (*payload)->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "null";
    emit_event(*event, std::move(text));
    reply.send(null_reply());
}

#ifdef BRINDLEX_TEST_BUILD
// Test builds only: a burst of events from a native thread, for the event-rate benchmark.
void event_burst(const CommandCall& call, ReplyChannel& reply) {
    Args args(call);
    auto event = args.required<std::string>("event");
    if (!event.ok()) return reply.send(std::move(event).error());
    auto count = args.required<std::uint32_t>("count");
    if (!count.ok()) return reply.send(std::move(count).error());
    std::thread([name = *event, n = *count] {
        for (std::uint32_t i = 0; i < n; ++i) emit_event(name, "{\"seq\":" + std::to_string(i) + "}");
    }).detach();
    reply.send(null_reply());
}

// Test builds only: where the window's buttons and open menus are, for real clicks on them.
void window_chrome(const CommandCall&, ReplyChannel& reply) { reply.send(json_reply(window_chrome_for_tests())); }
#endif

struct Row {
    std::string_view name;
    Builtin run;
};

const Row kBuiltins[] = {
    {"shell_window_destroy", destroy_window},
    {"shell_window_set_title", set_title},
    {"shell_window_start_dragging", start_dragging},
    {"shell_window_toggle_maximize", toggle_maximize},
    {"shell_dialog_open", show_open_dialog},
    {"shell_dialog_message", show_message_dialog},
    {"shell_event_emit", emit},
    {"shell_tooltip", tooltip},
#ifdef BRINDLEX_TEST_BUILD
    {"shell_test_event_burst", event_burst},
    {"shell_test_window_chrome", window_chrome},
#endif
};

}  // namespace

bool run_builtin(const CommandCall& call, ReplyChannel& reply) {
    if (!state().config.admits(call.name)) return false;
    for (const auto& row : kBuiltins) {
        if (row.name != call.name) continue;
        row.run(call, reply);
        return true;
    }
    return false;
}

}  // namespace brindlex::platform::shell_detail
