// The event channel's batch as the page receives it: every event's name and payload text under
// consecutive keys, in order, and texts that GVariant cannot carry (bytes that are not UTF-8,
// NUL) made readable rather than cut short or dropped.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/shell_state_linux.h"

using brindlex::platform::shell_detail::event_batch;
using brindlex::platform::shell_detail::QueuedEvent;

namespace {

// The text under `key`, or "<absent>".
std::string text_at(GVariant* batch, std::size_t key) {
    GVariant* value = g_variant_lookup_value(batch, std::to_string(key).c_str(), G_VARIANT_TYPE_STRING);
    if (!value) return "<absent>";
    std::string text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return text;
}

GVariant* batch_of(const std::deque<QueuedEvent>& events) { return g_variant_ref_sink(event_batch(events)); }

TEST(EventBatch, NamesAndPayloadsAlternateInTheOrderEmitted) {
    std::deque<QueuedEvent> events;
    for (int i = 0; i < 500; ++i) events.emplace_back(i % 2 ? "pty://data" : "agent://line", "{\"seq\":" + std::to_string(i) + "}");
    events.emplace_back("pty://exit", "\"t1\"");
    events.emplace_back("menu://settings", "null");
    GVariant* batch = batch_of(events);
    ASSERT_TRUE(g_variant_is_of_type(batch, G_VARIANT_TYPE("a{sv}")));
    EXPECT_EQ(g_variant_n_children(batch), 2 * events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(text_at(batch, 2 * i), events[i].first) << i;
        EXPECT_EQ(text_at(batch, 2 * i + 1), events[i].second) << i;
    }
    EXPECT_EQ(text_at(batch, 2 * events.size()), "<absent>");
    g_variant_unref(batch);
}

TEST(EventBatch, TextsGVariantCannotCarryBecomeReadable) {
    struct Case {
        const char* what;
        std::string payload;
        std::string delivered;
    };
    const Case cases[] = {
        {"valid UTF-8 passes unchanged", "{\"line\":\"\xe2\x82\xac \xf0\x9f\x98\x80\"}", "{\"line\":\"\xe2\x82\xac \xf0\x9f\x98\x80\"}"},
        {"a stray byte", std::string("{\"a\":\"x\xffy\"}"), "{\"a\":\"x\xef\xbf\xbdy\"}"},
        {"a character cut short", std::string("\"\xe2\x82\""), "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"a NUL does not end the text", std::string("\"a\0b\"", 5), "\"a\xef\xbf\xbd" "b\""},
        {"an empty payload", "", ""},
    };
    for (const auto& c : cases) {
        GVariant* batch = batch_of({{"pty://data", c.payload}, {"after", "1"}});
        EXPECT_EQ(text_at(batch, 1), c.delivered) << c.what;
        EXPECT_EQ(text_at(batch, 2), "after") << c.what;
        EXPECT_EQ(text_at(batch, 3), "1") << c.what;
        g_variant_unref(batch);
    }
}

}  // namespace
