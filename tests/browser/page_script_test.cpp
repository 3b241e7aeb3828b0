// The page script in real tabs, as a table of fixture pages: refs and their limits, private
// fields, the target-then-act rule, obscured targets, fills, scrolling, selections, the viewport
// excerpt, origin changes, the picker (Escape, a click, its time-out) and diagnostics.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/tab_harness.h"

namespace brindlex {
namespace {

using nlohmann::json;
using test::TabHarness;

// One operation sent to the page script. The runner does not pass extra on untouched: it swaps
// "label" for a ref and replaces an "origin" value, while other keys such as "delta", "value" or a
// literal "ref" go through as written.
struct Step {
    std::string op;
    json extra = json::object();  // "label": the ref of the control with that label in the last read
};

// One row of the table. Steps run in order in a tab of their own, and check sees the last result
// alone, so a case that wants the page's state after a click or fill must end with another read. A
// null script means the page script runs unedited.
struct Case {
    std::string name;
    std::string page;
    std::vector<Step> steps;
    std::function<void(const json& result, const TabHarness& tabs)> check;  // the last step's result
    std::function<std::string(std::string)> script = nullptr;               // edits the page script
};

// Throws when data is null, as it is on a failed operation, so a case using it fails with a JSON
// type error instead of comparing an empty text.
std::string text_of(const json& result) { return result["data"]["text"].get<std::string>(); }

// Keeps the order of the controls, so comparing the result with a vector checks order and
// completeness as well as presence.
std::vector<std::string> labels(const json& result) {
    std::vector<std::string> out;
    for (const auto& control : result["data"]["controls"]) out.push_back(control["label"]);
    return out;
}

// A failure must carry the exact message and null data. Checking both matters because null data
// alone is also what a pick ended without a choice returns, with an empty error.
void expect_failure(const json& result, const std::string& error) {
    EXPECT_EQ(result["error"], error);
    EXPECT_TRUE(result["data"].is_null());
}

// Builds the whole table afresh. The checks are stored in it and run after this function has
// returned, so they must not hold references to its locals.
std::vector<Case> cases() {
    // Makes a check for one expected message. The inner lambda copies error, because the parameter
    // is gone by the time the check runs.
    const auto failure = [](std::string error) {
        return [error](const json& r, const TabHarness&) { expect_failure(r, error); };
    };
    // The cases tell these refusals apart: an unknown ref or a field turned into a password is
    // unavailable, while a click with no target, or one made stale by a read or a changed label,
    // gets the second message. They are compared in full, so rewording one in the page script
    // means changing it here too.
    const std::string unavailable = "Read the page again. The target is unavailable.";
    const std::string changed = "The target changed. Read the page again.";
    const std::string unfillable = "Only plain text and search fields can be filled.";
    std::vector<Case> list = {
        {"200 buttons give 90 refs, all in view",
         "buttons.html",
         {{"read"}},
         [](const json& r, const TabHarness&) {
             auto& controls = r["data"]["controls"];
             // Fatal, since the loop's expectations depend on the count; it leaves only this
             // lambda, and the runner goes on to close the tab.
             ASSERT_EQ(controls.size(), 90u);
             for (std::size_t i = 0; i < controls.size(); ++i) {
                 // Refs are strings counted from 1 in list order: index 0 has ref "1" and label
                 // "Top 1", index 89 has ref "90" and label "Top 90".
                 EXPECT_EQ(controls[i]["ref"], std::to_string(i + 1));
                 EXPECT_EQ(controls[i]["label"], "Top " + std::to_string(i + 1));
                 EXPECT_EQ(controls[i]["tag"], "button");
             }
         }},
        {"password, otp, hidden and disabled fields are never listed",
         "fields.html",
         {{"read"}},
         [](const json& r, const TabHarness&) {
             // The full list is compared, so a secret, hidden or disabled field that slipped in
             // would fail the case just as a missing one would.
             EXPECT_EQ(labels(r), (std::vector<std::string>{"Before", "Plain field", "Choice", "Amount", "Morph",
                                                            "Make secret", "Notes", "Fixed"}));
             EXPECT_EQ(r["data"]["title"], "Fields");
         }},
        {"a fill is cut to 1,000 and sends input and change",
         "fields.html",
         {{"read"},
          {"target", {{"label", "Plain field"}}},
          {"fill", {{"label", "Plain field"}, {"value", std::string(1500, 'x')}}},
          {"read"}},
         [](const json& r, const TabHarness&) {
             // The page's own text shows what its handlers saw, hence the closing read: 1,500
             // characters sent, 1,000 kept, and one event of each kind.
             EXPECT_NE(text_of(r).find("input=1 change=1 len=1000"), std::string::npos);
         }},
        {"a select cannot be filled",
         "fields.html",
         {{"read"}, {"target", {{"label", "Choice"}}}, {"fill", {{"label", "Choice"}, {"value", "a"}}}},
         failure(unfillable)},
        {"a number input cannot be filled",
         "fields.html",
         {{"read"}, {"target", {{"label", "Amount"}}}, {"fill", {{"label", "Amount"}, {"value", "3"}}}},
         failure(unfillable)},
        {"a read-only field cannot be filled",
         "fields.html",
         {{"read"}, {"target", {{"label", "Fixed"}}}, {"fill", {{"label", "Fixed"}, {"value", "3"}}}},
         failure(unfillable)},
        {"a field that became a password is unavailable",
         "fields.html",
         {{"read"},
          {"target", {{"label", "Make secret"}}},
          {"click", {{"label", "Make secret"}}},
          {"target", {{"label", "Morph"}}}},
         failure(unavailable)},
        {"a click needs a target first",
         "fields.html",
         {{"read"}, {"click", {{"label", "Make secret"}}}},
         failure(changed)},
        {"a label changed after the target",
         "fields.html",
         {{"read"}, {"target", {{"label", "Before"}}}, {"pick"}, {"click", {{"label", "Before"}}}},
         failure(changed)},
        {"a read between target and click",
         "fields.html",
         {{"read"}, {"target", {{"label", "Before"}}}, {"read"}, {"click", {{"label", "Before"}}}},
         failure(changed)},
        {"an unknown ref", "fields.html", {{"read"}, {"target", {{"ref", "99"}}}}, failure(unavailable)},
        {"an element under an overlay",
         "overlay.html",
         {{"read"}, {"target", {{"label", "Under the veil"}}}, {"click", {{"label", "Under the veil"}}}},
         failure("Target is obscured. Read the page again.")},
        {"a click after its target",
         "plain.html",
         {{"read"}, {"target", {{"label", "Press me"}}}, {"click", {{"label", "Press me"}}}, {"read"}},
         [](const json& r, const TabHarness&) { EXPECT_NE(text_of(r).find("clicks=1"), std::string::npos); }},
        {"a target describes its element and destination",
         "plain.html",
         {{"read"}, {"target", {{"label", "Second"}}}},
         [](const json& r, const TabHarness& tabs) {
             EXPECT_EQ(r["data"]["destination"], tabs.url("second.html"));
             EXPECT_EQ(r["data"]["element"], "a");
             EXPECT_EQ(r["data"]["label"], "Second");
             EXPECT_EQ(r["data"]["url"], tabs.url("plain.html"));
             EXPECT_EQ(r["data"]["box"].size(), 4u);
             EXPECT_TRUE(r["data"]["font"].is_string());
         }},
        {"scroll is clamped to 2,000",
         "scrolled.html",
         {{"scroll", {{"delta", 5000}}}, {"scroll", {{"delta", "x"}}}, {"read"}},
         [](const json& r, const TabHarness&) { EXPECT_EQ(r["data"]["scroll"], 2000); }},
        {"a 10,000-character selection answers 8,000",
         "selection.html",
         {{"inspect"}},
         [](const json& r, const TabHarness&) {
             // With a selection, inspect returns it in place of the page text, so "text" must be
             // absent altogether, not merely empty.
             EXPECT_EQ(r["data"]["selection"].get<std::string>().size(), 8000u);
             EXPECT_FALSE(r["data"].contains("text"));
         }},
        {"inspect without a selection reads the page and renews the refs",
         "plain.html",
         {{"inspect"}, {"target", {{"ref", "1"}}}},
         [](const json& r, const TabHarness&) {
             // No read came before, so ref "1" can resolve only if inspect itself numbered the
             // controls. The step gives the ref literally because the runner looks up labels in
             // read results, not in inspect results.
             EXPECT_EQ(r["error"], "");
             EXPECT_EQ(r["data"]["label"], "Press me");
         }},
        {"a page scrolled down leads with the viewport",
         "scrolled.html#down",
         {{"read"}},
         [](const json& r, const TabHarness&) {
             std::string text = text_of(r);
             // rfind with position 0 can match only at the start, so this tests for a prefix.
             EXPECT_EQ(text.rfind("Current viewport\n", 0), 0u) << text.substr(0, 200);
             // The top of the page must still follow the viewport part, under its own heading.
             EXPECT_NE(text.find("\nPage start\nPara 1\nPara 2\n"), std::string::npos);
             // Confirms that the page really was scrolled, without which the viewport heading
             // would prove nothing.
             EXPECT_GT(r["data"]["scroll"].get<int>(), 0);
         }},
        {"a page at the top has no viewport section",
         "scrolled.html",
         {{"read"}},
         [](const json& r, const TabHarness&) {
             EXPECT_EQ(text_of(r).rfind("Para 1\nPara 2\n", 0), 0u);
             EXPECT_EQ(text_of(r).find("Current viewport"), std::string::npos);
         }},
        {"a pick ended by Escape",
         "picker.html#escape",
         {{"pick"}},
         [](const json& r, const TabHarness&) {
             // Escape is not an error: an empty error with null data means that nothing was
             // picked.
             EXPECT_EQ(r["error"], "");
             EXPECT_TRUE(r["data"].is_null());
         }},
        {"a pick ended by a click",
         "picker.html#click",
         {{"pick"}},
         [](const json& r, const TabHarness& tabs) {
             EXPECT_EQ(r["data"]["element"], "button#target");
             EXPECT_EQ(r["data"]["label"], "Pick me");
             // The page was opened with #click, yet the reported address has no fragment.
             EXPECT_EQ(r["data"]["url"], tabs.url("picker.html"));
         }},
        {"a pick ended by its time-out",
         "picker.html",
         {{"pick"}},
         [](const json& r, const TabHarness&) {
             EXPECT_EQ(r["error"], "");
             EXPECT_TRUE(r["data"].is_null());
         },
         [](std::string script) {
             // The edit relies on this exact text in the page script. If it is missing, the
             // expectation records that and replace then throws, since npos is out of range. A
             // fatal assertion cannot be used in a lambda that returns a value.
             auto at = script.find("const PICK_MS = 55000;");
             EXPECT_NE(at, std::string::npos);
             // 22 is the length of the text replaced. The two trailing spaces make the new text
             // equally long, so the rest of the script keeps its offsets.
             return script.replace(at, 22, "const PICK_MS = 300;  ");
         }},
        {"diagnostics list errors and the slowest resources",
         "diag.html",
         {{"diagnostics"}},
         [](const json& r, const TabHarness& tabs) {
             std::vector<std::string> errors = r["data"]["errors"];
             // Matches by substring, so neither the order of the errors nor any surrounding detail
             // matters.
             auto has = [&](const std::string& part) {
                 for (const auto& e : errors)
                     if (e.find(part) != std::string::npos) return true;
                 return false;
             };
             EXPECT_TRUE(has("Failed to load IMG")) << r.dump();
             EXPECT_TRUE(has("page threw")) << r.dump();
             EXPECT_TRUE(has("Unhandled rejection: Error: nobody caught")) << r.dump();
             EXPECT_GE(r["data"]["resources"].get<int>(), 1);
             // The missing image may stand anywhere among the slowest, so each entry is tried and
             // one match is enough.
             bool listed = false;
             for (const auto& slow : r["data"]["slowest"])
                 listed |= slow["path"] == "127.0.0.1:" + std::to_string(tabs.port()) + "/missing.png";
             EXPECT_TRUE(listed) << r.dump();
         }},
        {"hostile getters of the page's world do not reach the script",
         "hostile.html",
         {{"read"}},
         [](const json& r, const TabHarness&) {
             EXPECT_EQ(r["error"], "");
             EXPECT_NE(text_of(r).find("visible words"), std::string::npos);
             EXPECT_EQ(labels(r), std::vector<std::string>{"Still here"});
         }},
        {"an exception's error is its message alone",
         "bare.html",
         {{"pick"}},
         [](const json& r, const TabHarness&) {
             std::string error = r["error"];
             EXPECT_FALSE(error.empty());
             // The text must still say what went wrong, here something about null, but without the
             // exception's type in front.
             EXPECT_EQ(error.find("Error:"), std::string::npos) << error;
             EXPECT_NE(error.find("null"), std::string::npos) << error;
         }},
    };
    // An origin that is no longer the page's refuses every operation before anything else.
    for (const char* op : {"read", "inspect", "diagnostics", "pick", "scroll", "target", "click", "fill"})
        list.push_back({std::string("origin changed: ") + op,
                        "fields.html",
                        {{"read"}, {op, {{"label", "Plain field"}, {"origin", "other"}}}},
                        failure("Page origin changed.")});
    return list;
}

// Runs every row in one harness, with a new tab for each. A fatal assertion here ends the whole
// table, whereas a failed expectation inside a check lets the next case run.
TEST(PageScript, CasesOnFixturePages) {
    TabHarness tabs(BRINDLEX_SOURCE_DIR);
    ASSERT_EQ(tabs.problem(), "");
    // A copy, because tabs.script() is overwritten below and each edit must start from the
    // unedited text.
    const std::string original = tabs.script();
    int serial = 0;
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        std::string id = "c" + std::to_string(++serial);
        // Set again for each case, so the shortened pick time of one case does not carry over into
        // the next.
        tabs.script() = c.script ? c.script(original) : original;
        ASSERT_FALSE(tabs.load(id, tabs.url(c.page)).is_null());
        tabs.show(id);
        // Stays null until a read step runs. A label used before then finds no control and fails
        // the lookup's expectation.
        json last_read = nullptr;
        json result = nullptr;
        for (const auto& step : c.steps) {
            json extra = step.extra;
            // The value in the table is only a marker; the real one is the harness's localhost
            // origin, which differs from the page's. Those click and fill rows have no target
            // step, so they also show that the origin is checked before the target.
            if (extra.contains("origin")) extra["origin"] = tabs.origin("localhost");
            if (extra.contains("label")) {
                // There is no break, so if two controls share a label the later one's ref is used.
                // Fixture labels that a step names should be unique.
                for (const auto& control : last_read["data"]["controls"])
                    if (control["label"] == extra["label"]) extra["ref"] = control["ref"];
                EXPECT_TRUE(extra.contains("ref")) << "no control " << extra["label"];
                // The page script is given the ref alone; labels are a convenience of this table.
                extra.erase("label");
            }
            result = tabs.call(id, step.op, extra);
            ASSERT_FALSE(result.is_null()) << step.op << " gave no result";
            // Only read updates the lookup. After the script renumbers its refs by other means,
            // labels would still resolve to the older ones.
            if (step.op == "read") last_read = result;
        }
        c.check(result, tabs);
        tabs.act({{"op", "close"}, {"id", id}});
    }
}

// A pick the interface ends (cancelPick, or hiding the tab) resolves to null.
TEST(PageScript, APickEndsWhenCancelledOrHidden) {
    TabHarness tabs(BRINDLEX_SOURCE_DIR);
    ASSERT_EQ(tabs.problem(), "");
    ASSERT_FALSE(tabs.load("t1", tabs.url("picker.html")).is_null());
    for (const char* end : {"cancelPick", "hide"}) {
        tabs.show("t1");
        // Marked before the pick starts, so the wait looks only at messages from this pass and
        // cannot miss an early answer.
        std::size_t from = TabHarness::messages().size();
        std::string token = std::string("p-") + end;
        // Sent with act and awaited separately, because the result arrives only once the pick has
        // been ended below.
        tabs.act({{"op", "pick"}, {"id", "t1"}, {"token", token}});
        // Gives the pick time to begin in the page, so that the next action ends a running pick.
        TabHarness::pump_for(std::chrono::milliseconds(200));
        tabs.act({{"op", end}, {"id", "t1"}});
        // Matched by token, "p-cancelPick" or "p-hide", so another operation's result is not taken
        // for this one. Five seconds is far below the script's 55,000 ms pick limit, so a pick
        // that merely timed out cannot pass.
        auto result = tabs.wait_message([&](const json& m) { return m["type"] == "result" && m["token"] == token; },
                                        from, std::chrono::seconds(5));
        ASSERT_FALSE(result.is_null()) << end;
        EXPECT_EQ(result["error"], "") << end;
        EXPECT_TRUE(result["data"].is_null()) << end;
    }
}

}  // namespace
}  // namespace brindlex
