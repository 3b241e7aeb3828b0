// The event channel's batch as the page receives it: every event's name and payload text in
// order, each ended by U+0001, and texts the channel cannot carry as they are (bytes that are not
// UTF-8, NUL, U+0001 itself) made readable rather than cut short, dropped or split apart.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/shell/shell_state_linux.h"

using brindlex::platform::shell_detail::event_batch;
using brindlex::platform::shell_detail::QueuedEvent;

namespace {

// The texts as the page's split gives them (the last, empty piece after the final end dropped).
std::vector<std::string> texts_of(const std::string& batch) {
    std::vector<std::string> texts;
    std::size_t from = 0;
    for (std::size_t end; (end = batch.find('\x01', from)) != std::string::npos; from = end + 1)
        texts.push_back(batch.substr(from, end - from));
    EXPECT_EQ(from, batch.size()) << "the batch ends with a text's end";
    return texts;
}

TEST(EventBatch, NamesAndPayloadsAlternateInTheOrderEmitted) {
    std::deque<QueuedEvent> events;
    for (int i = 0; i < 500; ++i)
        events.emplace_back(i % 2 ? "pty://data" : "agent://line", "{\"seq\":" + std::to_string(i) + "}");
    events.emplace_back("pty://exit", "\"t1\"");
    events.emplace_back("menu://settings", "null");
    events.emplace_back("shell://drag-drop", "{\n  \"type\": \"leave\"\n}");
    auto texts = texts_of(event_batch(events));
    ASSERT_EQ(texts.size(), 2 * events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(texts[2 * i], events[i].first) << i;
        EXPECT_EQ(texts[2 * i + 1], events[i].second) << i;
    }
    EXPECT_EQ(event_batch({}), "");
}

TEST(EventBatch, TextsTheChannelCannotCarryBecomeReadable) {
    struct Case {
        const char* what;
        std::string payload;
        std::string delivered;
    };
    const Case cases[] = {
        {"valid UTF-8 passes unchanged", "{\"line\":\"\xe2\x82\xac \xf0\x9f\x98\x80\"}",
         "{\"line\":\"\xe2\x82\xac \xf0\x9f\x98\x80\"}"},
        {"a stray byte", std::string("{\"a\":\"x\xffy\"}"), "{\"a\":\"x\xef\xbf\xbdy\"}"},
        {"a character cut short", std::string("\"\xe2\x82\""), "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"a NUL does not end the text", std::string("\"a\0b\"", 5),
         "\"a\xef\xbf\xbd"
         "b\""},
        {"U+0001 does not end the text",
         "\"a\x01"
         "b\"",
         "\"a\xef\xbf\xbd"
         "b\""},
        {"U+0001 beside a stray byte", "\x01\xff", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"an empty payload", "", ""},
    };
    for (const auto& c : cases) {
        auto texts = texts_of(event_batch({{"pty://data", c.payload}, {"after", "1"}}));
        ASSERT_EQ(texts.size(), 4u) << c.what;
        EXPECT_EQ(texts[1], c.delivered) << c.what;
        EXPECT_EQ(texts[2], "after") << c.what;
        EXPECT_EQ(texts[3], "1") << c.what;
    }
}

}  // namespace
