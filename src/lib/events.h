// Events from the native side to the interface: an area name, "://" and a word, with a JSON
// payload. Any thread may emit; the sink (the window's event channel, or a test) decides how
// the event travels. Before a sink is set, events are dropped.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brindlex {

// The payload is JSON text already written (records keep their declared member order).
using EventSink = std::function<void(std::string_view name, std::string payload_json)>;

void set_event_sink(EventSink sink);
void emit_event(std::string_view name, std::string payload_json);

}  // namespace brindlex
