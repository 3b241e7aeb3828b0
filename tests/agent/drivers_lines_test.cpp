// The forwarded-line writer must produce exactly what the general JSON writer and the run's own
// agent://line emission produce, for every kind of value an agent can send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/run/agent_lines.h"
#include "agent/run/run_context.h"
#include "lib/events.h"
#include "util/json_text.h"

namespace {

using nlohmann::json;

std::vector<json> values() {
    return {
        json::parse(
            R"({"type":"stream_event","event":{"delta":{"text":"a \"quoted\" \\ back\\slash","type":"text_delta"}},"n":-3})"),
        json::parse(R"({"text":"tab\t nl\n cr\r bs\b ff\f nul\u0000 unit\u001f del\u007f"})"),
        json::parse(R"({"unicode":"é ✓ 日本 😀 \u2028 \u202e","key é":{"ключ":"значение"}})"),
        json::parse(
            R"([1, -1, 0, 18446744073709551615, -9223372036854775808, 1.5, -0.0, 1e300, 3.14159265358979, 2.5e-8])"),
        json::parse(R"({"t":true,"f":false,"z":null,"e":{},"a":[],"s":"","nested":[[[{"x":[]}]]]})"),
        json("just text / with slash"),
        json(42),
        json(nullptr),
        json::parse(R"({"html":"<script>alert('x')</script>","url":"https://example.com/a?b=c&d=e"})"),
    };
}

TEST(AgentLines, CompactTextMatchesTheGeneralWriter) {
    for (const auto& value : values()) EXPECT_EQ(brindlex::compact_json(value), value.dump()) << value.dump();
}

TEST(AgentLines, InvalidTextIsReplacedLikeTheGeneralWriter) {
    json value = {{"bad", std::string("a\xff\xfe"
                                      "b\xc3")}};
    EXPECT_EQ(brindlex::compact_json(value), value.dump(-1, ' ', false, json::error_handler_t::replace));
}

TEST(AgentLines, PayloadMatchesTheRunsOwnEmission) {
    std::vector<std::string> emitted;
    brindlex::set_event_sink([&](std::string_view name, std::string payload) {
        EXPECT_EQ(name, "agent://line");
        emitted.push_back(std::move(payload));
    });
    for (const auto& value : values()) {
        emitted.clear();
        brindlex::emit_agent_line("thread \"1\"", "run-é", value.dump());
        brindlex::emit_agent_json_line("thread \"1\"", "run-é", value);
        ASSERT_EQ(emitted.size(), 2u);
        EXPECT_EQ(emitted[1], emitted[0]) << value.dump();
        EXPECT_EQ(json::parse(emitted[1])["line"], value.dump());
    }
    brindlex::set_event_sink(nullptr);
}

}  // namespace
