// Request bodies of the command bridge: JSON arguments, raw bytes, and JSON arguments followed by
// one raw text (under its own media type, or as text/plain naming its key, as the interface
// sends it); the text must reach the command byte for byte, whatever it contains.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>

#include "lib/command.h"
#include "platform/shell/command_body.h"
#include "support/test_support.h"

using namespace brindlex;
using nlohmann::json;

namespace {

const BodyType kTextType{"application/x-brindlex-args+text", "data"};

std::string raw_form(std::string_view arguments, std::string_view text) {
    std::string body(arguments);
    body += '\0';
    body += text;
    return body;
}

// The decoded payload as JSON text, "bytes:N" for a byte payload, or "failed: TEXT".
std::string decoded(const BodyType& type, std::string body, std::string_view command = "store_write") {
    auto payload = decode_command_body(command, type, std::move(body));
    if (!payload.ok()) return "failed: " + payload.message();
    if (const auto* bytes = std::get_if<Bytes>(&*payload)) return "bytes:" + std::to_string(bytes->data.size());
    return std::get<json>(*payload).dump();
}

// The calling thread's CPU time so far.
std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

TEST(CommandBody, EachFormDecodesToItsPayload) {
    const std::string tricky =
        "[{\"text\":\"a \\\"quoted\\\" line\\\\\"}]\n\tcaf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80";
    struct Case {
        const char* what;
        BodyType type;
        std::string body;
        std::string expected;
    } cases[] = {
        {"a JSON body",
         {"application/json", {}},
         R"({"name":"state.json","data":"{}"})",
         R"({"data":"{}","name":"state.json"})"},
        {"no content type", {}, R"({"name":"a"})", R"({"name":"a"})"},
        {"JSON as a text (how the interface sends it)", {"text/plain", {}}, R"({"name":"a"})", R"({"name":"a"})"},
        {"an empty JSON body", {"application/json", {}}, "", "{}"},
        {"a JSON body that is no object stays as it is", {"application/json", {}}, "[1]", "[1]"},
        {"bytes", {"application/octet-stream", {}}, "\x01\x02\x00", "bytes:2"},
        {"bytes in any letter case", {"Application/Octet-Stream", {}}, "abc", "bytes:3"},
        {"the raw form", kTextType, raw_form(R"({"name":"threads/t1.json"})", tricky),
         json{{"data", tricky}, {"name", "threads/t1.json"}}.dump()},
        {"the raw form, type in other letter case",
         {"Application/X-Brindlex-Args+Text", "data"},
         raw_form(R"({"name":"a"})", "x"),
         R"({"data":"x","name":"a"})"},
        {"the raw form as a text naming its key (how the interface sends it)",
         {"Text/Plain", "data"},
         raw_form(R"({"name":"threads/t1.json"})", tricky),
         json{{"data", tricky}, {"name", "threads/t1.json"}}.dump()},
        {"the raw form as a text with an empty key",
         {"text/plain", ""},
         raw_form("{}", "x"),
         "failed: invalid args for command `store_write`: the content type names no key for the text"},
        {"the raw form with an empty text", kTextType, raw_form(R"({"name":"a"})", ""), R"({"data":"","name":"a"})"},
        {"the raw form with empty arguments", kTextType, raw_form("", "t"), R"({"data":"t"})"},
        {"a NUL inside the text belongs to the text", kTextType,
         raw_form(R"({"name":"a"})", std::string("x\0{\"y\"}\0", 8)),
         json{{"data", std::string("x\0{\"y\"}\0", 8)}, {"name", "a"}}.dump()},
        {"a JSON body with invalid UTF-8",
         {"application/json", {}},
         "{\"data\":\"\xFF\"}",
         "failed: invalid args for command `store_write`: the arguments are not JSON"},
        {"a JSON body that does not parse",
         {"application/json", {}},
         "{\"name\": ",
         "failed: invalid args for command `store_write`: the arguments are not JSON"},
        {"the raw form without separator", kTextType, R"({"name":"a"})",
         "failed: invalid args for command `store_write`: the arguments have no text part"},
        {"the raw form without key",
         {"application/x-brindlex-args+text", {}},
         raw_form("{}", "x"),
         "failed: invalid args for command `store_write`: the content type names no key for the text"},
        {"the raw form with an empty key",
         {"application/x-brindlex-args+text", ""},
         raw_form("{}", "x"),
         "failed: invalid args for command `store_write`: the content type names no key for the text"},
        {"the raw form whose arguments do not parse", kTextType, raw_form(R"({"name":)", "x"),
         "failed: invalid args for command `store_write`: the arguments are not JSON"},
        {"the raw form whose arguments are no object", kTextType, raw_form("[1]", "x"),
         "failed: invalid args for command `store_write`: the arguments are not a JSON object"},
        {"the raw form naming the key twice", kTextType, raw_form(R"({"data":"old"})", "new"),
         "failed: invalid args `data` for command `store_write`: given both in the arguments and as the text"},
        {"the raw form with invalid UTF-8 in the text", kTextType, raw_form(R"({"name":"a"})", "ok \xC3\x28 bad"),
         "failed: invalid args `data` for command `store_write`: the text is not valid UTF-8"},
        {"the raw form with a lone surrogate in the text", kTextType, raw_form(R"({"name":"a"})", "\xED\xA0\x80"),
         "failed: invalid args `data` for command `store_write`: the text is not valid UTF-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.type, c.body), c.expected) << c.what;
}

TEST(CommandBody, TheRawFormGivesTheCommandTheSameArgumentsAsJson) {
    const std::string text = "{\"turns\":[\"line\\n\\\"two\\\"\"]}\r\n\xE2\x82\xAC";
    auto from_json = decode_command_body("store_write", {"application/json", {}},
                                         json{{"name", "state.json"}, {"data", text}}.dump());
    auto from_raw = decode_command_body("store_write", kTextType, raw_form(R"({"name":"state.json"})", text));
    ASSERT_TRUE(from_json.ok() && from_raw.ok());
    CommandCall a{"store_write", std::move(*from_json), "main"};
    CommandCall b{"store_write", std::move(*from_raw), "main"};
    EXPECT_EQ(*Args(a).required<std::string>("data"), *Args(b).required<std::string>("data"));
    EXPECT_EQ(*Args(b).required<std::string>("data"), text);
    EXPECT_EQ(*Args(b).required<std::string>("name"), "state.json");
}

TEST(CommandBody, AHugeTextArrivesWholeAndFastWithoutAJsonParse) {
    // 24 MB of text full of what JSON would have to escape.
    std::string text;
    const std::string chunk = "{\"k\":\"v \\\" \\\\ \xC3\xA9\"}\n";
    while (text.size() < 24'000'000) text += chunk;
    std::string raw = raw_form(R"({"name":"threads/big.json"})", text);
    // A quarter of the text as JSON, for the time a parse takes (a whole parse under
    // ThreadSanitizer would take ten seconds).
    const std::string quarter = text.substr(0, text.size() / chunk.size() / 4 * chunk.size());
    std::string as_json = json{{"name", "threads/big.json"}, {"data", quarter}}.dump();

    // Times are the thread's own CPU time, which a machine busy with other work does not
    // stretch; both forms run under the same build, so a sanitizer slows both alike.
    auto started = thread_cpu_time();
    auto payload = decode_command_body("store_write", kTextType, std::move(raw));
    const auto raw_took = thread_cpu_time() - started;
    started = thread_cpu_time();
    auto parsed = decode_command_body("store_write", {"application/json", {}}, std::move(as_json));
    const auto json_took = thread_cpu_time() - started;

    ASSERT_TRUE(payload.ok()) << payload.message();
    const auto& object = std::get<json>(*payload);
    EXPECT_EQ(object.at("data").get_ref<const std::string&>(), text);
    EXPECT_EQ(object.at("name"), "threads/big.json");
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(std::get<json>(*parsed).at("data").get_ref<const std::string&>(), quarter);
    // A split and a UTF-8 check of the whole text take less than a JSON parse of a quarter of it
    // (4 to 20 times less, by build).
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    EXPECT_LT(raw_took, json_took) << "the raw form of the whole text took " << ms(raw_took)
                                   << " ms, the JSON form of a quarter of it " << ms(json_took) << " ms";
    EXPECT_LT(ms(raw_took), 1000 * test::kSanitizerSlowdown);
}
