/*
 * Keeps one process-wide sink behind a mutex and calls it on the emitting thread.
 */
#include "lib/events.h"

#include <memory>
#include <mutex>

namespace brindlex {
namespace {
std::mutex sink_lock;
std::shared_ptr<EventSink> current_sink;
}  // namespace

void set_event_sink(EventSink sink) {
    std::lock_guard lock(sink_lock);
    current_sink = sink ? std::make_shared<EventSink>(std::move(sink)) : nullptr;
}

void emit_event(std::string_view name, std::string payload_json) {
    std::shared_ptr<EventSink> sink;
    {
        std::lock_guard lock(sink_lock);
        // The copied handle keeps the sink alive through the unlocked call, even if it is replaced
        // meanwhile.
        sink = current_sink;
    }
    if (sink) (*sink)(name, std::move(payload_json));
}

}  // namespace brindlex
