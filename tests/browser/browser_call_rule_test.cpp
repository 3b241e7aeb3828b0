// The browser tools' call rule as one table, the drivers' auto-approval built on it, and the
// JSON check that lets a tool result pass the agent's side without being decoded.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "agent/request/turn_request.h"
#include "agent/run/drivers.h"
#include "browser_mcp/call_rule.h"
#include "browser_mcp/json_check.h"

namespace {

using brindlex::validate_browser_call;
using nlohmann::json;

// A row gives the whole request, not just the arguments, so the table can also vary what surrounds
// them: a name that is missing or not a text, a request that is no object, or a key such as _meta
// that the rule leaves alone.
struct Case {
    const char* what;
    json request;
    bool accepted;  // outside read-only
    // Valid click, fill and start_preview requests are true in the column above and false in this
    // one. No row goes the other way: read-only narrows the rule and adds nothing to it.
    bool accepted_read_only;
};

// A nullptr stays in the request as an explicit null under arguments, which is not the same
// request as the one bare builds without that key. A braced pair such as {{"delta", 2000}} arrives
// as an object, because nlohmann reads a list of pairs that each start with a text as keys and
// values.
json call(const char* name, json arguments) { return json{{"name", name}, {"arguments", std::move(arguments)}}; }
json bare(const char* name) { return json{{"name", name}}; }

// A ref is a text judged by its number, which must lie in 1 to 90: 07 and +5 pass, and of the two
// refs with 22 digits the one worth 5 passes while the one worth 91 fails. The ref beyond machine
// integers is 10 * 2^64 + 10, so arithmetic that wrapped at 64 bits would see 10 and accept it.
// The huge scroll delta is 2^64 - 1, which would turn into -1, well inside -2000 to 2000, if
// forced into a signed 64-bit number.
TEST(BrowserCallRule, Table) {
    // The fill limit lies between these two lengths: 1,000 bytes pass and 1,001 do not.
    std::string value1000(1000, 'a');
    std::string value1001(1001, 'a');
    // That makes 334 characters. The row passes at the limit, so a wide character is charged no
    // more than the bytes it takes.
    std::string euro333;  // 333 three-byte characters and one more byte: 1,000 bytes
    for (int i = 0; i < 333; ++i) euro333 += "\xE2\x82\xAC";
    euro333 += "a";
    // The folder limit lies between this text and the next: 512 bytes pass, 513 do not.
    std::string folder512(512, 'w');
    std::string folder513(513, 'w');
    // Control characters are refused in fill values, and a newline in a folder too. The bytes C2
    // 85 are U+0085, a C1 control, while C2 A0 is U+00A0, the first character after that block,
    // and passes. In a folder, two dots count only as a whole path part: a/..b is an ordinary
    // name, but a/../b, a/.. and a lone .. are refused, as is a leading slash. An empty folder
    // fails although a missing one passes; an empty fill value is accepted.
    const Case cases[] = {
        {"read_page without arguments", bare("read_page"), true, true},
        {"read_page with null", call("read_page", nullptr), true, true},
        {"read_page with {}", call("read_page", json::object()), true, true},
        {"read_page with a key", call("read_page", {{"x", 1}}), false, false},
        {"read_page with an array", call("read_page", json::array()), false, false},
        {"screenshot with {}", call("screenshot", json::object()), true, true},
        {"diagnostics without arguments", bare("diagnostics"), true, true},
        {"scroll 2000", call("scroll", {{"delta", 2000}}), true, true},
        {"scroll -2000", call("scroll", {{"delta", -2000}}), true, true},
        {"scroll 0", call("scroll", {{"delta", 0}}), true, true},
        {"scroll 2001", call("scroll", {{"delta", 2001}}), false, false},
        {"scroll -2001", call("scroll", {{"delta", -2001}}), false, false},
        {"scroll 2.5", call("scroll", {{"delta", 2.5}}), false, false},
        {"scroll a huge number", call("scroll", json::parse(R"({"delta":18446744073709551615})")), false, false},
        {"scroll as text", call("scroll", {{"delta", "100"}}), false, false},
        {"scroll without arguments", bare("scroll"), false, false},
        {"scroll with an extra key", call("scroll", {{"delta", 1}, {"x", 1}}), false, false},
        {"click ref 1", call("click", {{"ref", "1"}}), true, false},
        {"click ref 90", call("click", {{"ref", "90"}}), true, false},
        {"click ref 07", call("click", {{"ref", "07"}}), true, false},
        {"click ref +5", call("click", {{"ref", "+5"}}), true, false},
        {"click ref 0", call("click", {{"ref", "0"}}), false, false},
        {"click ref 91", call("click", {{"ref", "91"}}), false, false},
        {"click ref -3", call("click", {{"ref", "-3"}}), false, false},
        {"click ref ++5", call("click", {{"ref", "++5"}}), false, false},
        {"click ref +", call("click", {{"ref", "+"}}), false, false},
        {"click ref empty", call("click", {{"ref", ""}}), false, false},
        {"click ref 5 with a space", call("click", {{"ref", " 5"}}), false, false},
        {"click ref as a number", call("click", {{"ref", 5}}), false, false},
        {"click ref of 22 digits ending in 91", call("click", {{"ref", "0000000000000000000091"}}), false, false},
        {"click ref of 22 digits ending in 05", call("click", {{"ref", "0000000000000000000005"}}), true, false},
        {"click ref beyond any machine integer", call("click", {{"ref", "184467440737095516170"}}), false, false},
        {"click with ref and value", call("click", {{"ref", "1"}, {"value", "x"}}), false, false},
        {"fill 1,000 bytes", call("fill", {{"ref", "2"}, {"value", value1000}}), true, false},
        {"fill 1,000 bytes of mixed width", call("fill", {{"ref", "2"}, {"value", euro333}}), true, false},
        {"fill 1,001 bytes", call("fill", {{"ref", "2"}, {"value", value1001}}), false, false},
        {"fill empty", call("fill", {{"ref", "2"}, {"value", ""}}), true, false},
        {"fill with a tab", call("fill", {{"ref", "2"}, {"value", "a\tb"}}), false, false},
        {"fill with a newline", call("fill", {{"ref", "2"}, {"value", "a\nb"}}), false, false},
        {"fill with DEL", call("fill", {{"ref", "2"}, {"value", "a\x7f"}}), false, false},
        {"fill with a C1 control", call("fill", {{"ref", "2"}, {"value", "a\xC2\x85"}}), false, false},
        {"fill with a non-breaking space", call("fill", {{"ref", "2"}, {"value", "a\xC2\xA0"}}), true, false},
        {"fill without value", call("fill", {{"ref", "2"}}), false, false},
        {"fill with a bad ref", call("fill", {{"ref", "91"}, {"value", "x"}}), false, false},
        {"start_preview without arguments", bare("start_preview"), true, false},
        {"start_preview with {}", call("start_preview", json::object()), true, false},
        {"start_preview web", call("start_preview", {{"folder", "web"}}), true, false},
        {"start_preview ./web", call("start_preview", {{"folder", "./web"}}), true, false},
        {"start_preview a/..b", call("start_preview", {{"folder", "a/..b"}}), true, false},
        {"start_preview 512 bytes", call("start_preview", {{"folder", folder512}}), true, false},
        {"start_preview 513 bytes", call("start_preview", {{"folder", folder513}}), false, false},
        {"start_preview /web", call("start_preview", {{"folder", "/web"}}), false, false},
        {"start_preview a/../b", call("start_preview", {{"folder", "a/../b"}}), false, false},
        {"start_preview ..", call("start_preview", {{"folder", ".."}}), false, false},
        {"start_preview a/..", call("start_preview", {{"folder", "a/.."}}), false, false},
        {"start_preview empty", call("start_preview", {{"folder", ""}}), false, false},
        {"start_preview with a newline", call("start_preview", {{"folder", "web\n"}}), false, false},
        {"start_preview with another key", call("start_preview", {{"folder", "web"}, {"port", 1}}), false, false},
        {"unknown tool", bare("navigate"), false, false},
        {"name not a text", json{{"name", 1}}, false, false},
        {"no name", json{{"arguments", json::object()}}, false, false},
        {"not an object", json::array({"read_page"}), false, false},
        {"extra request keys are not arguments", json{{"name", "read_page"}, {"_meta", {{"a", 1}}}}, true, true},
    };
    // EXPECT carries on after a mismatch, so one run reports each row that is off, by its label
    // and mode.
    for (const auto& c : cases) {
        EXPECT_EQ(validate_browser_call(c.request, false), c.accepted) << c.what;
        EXPECT_EQ(validate_browser_call(c.request, true), c.accepted_read_only) << c.what << " (read-only)";
    }
}

TEST(BrowserCallRule, ErrorResultIsOneTextItem) {
    // nlohmann::json keeps object keys sorted, so the dump puts content before isError and text
    // before type however the result was built. The exact comparison rests on that.
    EXPECT_EQ(brindlex::tool_error_result("Nope.").dump(),
              R"({"content":[{"text":"Nope.","type":"text"}],"isError":true})");
}

// Approval takes both a run that allows the tool and arguments that pass the call rule. In plan
// the run behaves as read-only: read_page is approved, click and start_preview are not. In edits a
// click with ref 3 is approved, but ref 300 is outside 1 to 90 and still refused.
TEST(BrowserCallRule, AutoApprovalFollowsTheRunAndTheRule) {
    struct Approval {
        const char* what;
        // A run without a shared tab gets no approval for read_page, yet start_preview in edits is
        // approved, since a preview does not depend on the tab.
        bool browser;
        const char* access;
        const char* tool;
        // Just the arguments, unlike the table above; the tool name is handed over separately.
        json arguments;
        bool approved;
    };
    const Approval cases[] = {
        {"tab shared, read in plan", true, "plan", "read_page", json::object(), true},
        {"tab shared, click in plan", true, "plan", "click", {{"ref", "3"}}, false},
        {"tab shared, click in edits", true, "edits", "click", {{"ref", "3"}}, true},
        {"tab shared, bad click in edits", true, "edits", "click", {{"ref", "300"}}, false},
        {"tab not shared, read in edits", false, "edits", "read_page", json::object(), false},
        {"tab not shared, preview in edits", false, "edits", "start_preview", {{"folder", "web"}}, true},
        {"tab not shared, preview in plan", false, "plan", "start_preview", json::object(), false},
        {"tab not shared, bad preview folder", false, "auto", "start_preview", {{"folder", "/etc"}}, false},
        {"unknown tool", true, "full", "navigate", nullptr, false},
    };
    for (const auto& c : cases) {
        // A fresh run for each row keeps the previous row's tab and access from leaking in; the
        // other fields keep their defaults.
        brindlex::TurnRequest run;
        run.browser = c.browser;
        run.access = c.access;
        EXPECT_EQ(brindlex::browser_tool_auto_approved(run, c.tool, c.arguments), c.approved) << c.what;
    }
}

TEST(BrowserJsonCheck, OneValueOrNot) {
    struct Text {
        std::string text;
        // True for exactly one complete value of any kind, a bare 0 included, with optional
        // whitespace around it. Nothing at all, or a second value after the first as in {} {}, is
        // false.
        bool one_value;
    };
    // The raw strings keep their backslashes, so the long valid row holds JSON escapes. The tab
    // row is an ordinary literal, where C++ puts a real tab byte inside the JSON string, and JSON
    // forbids that.
    const Text cases[] = {
        {R"({"content":[{"type":"image","mimeType":"image/jpeg","data":"/9j/4AAQ"}]})", true},
        {R"(  {"a":[1,-2.5e+3,true,false,null,"x\"\\\/\b\f\n\r\t\u00e9"]} )", true},
        {"[]", true},
        {"{}", true},
        {"[[[{}]],[]]", true},
        {"\"\xE2\x82\xAC\"", true},
        {"0", true},
        {"", false},
        {"   ", false},
        {"{} {}", false},
        {"[1,]", false},
        {"{\"a\"}", false},
        {"{\"a\":1,}", false},
        {"{1:2}", false},
        {"[01]", false},
        {"[1.]", false},
        {"[.5]", false},
        {"[1e]", false},
        {"[-]", false},
        {"\"tab\there\"", false},
        {"\"bad \\x escape\"", false},
        {"\"\\u12G4\"", false},
        {"\"unterminated", false},
        {"[tru]", false},
        {"[1", false},
        {"{\"a\":[1}", false},
        {"]", false},
    };
    for (const auto& c : cases) {
        // If this fails alone, the check is off; if the parser's expectation below fails too,
        // suspect the row itself.
        EXPECT_EQ(brindlex::is_one_json_value(c.text), c.one_value) << c.text;
        // Whatever it says agrees with a real parser.
        EXPECT_EQ(json::accept(c.text), c.one_value) << c.text;
    }
}

}  // namespace
