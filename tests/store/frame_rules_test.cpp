// The kept first frame's rules: which rules of a stylesheet a frame's names keep, and the names
// read from the frame's markup.
#include <gtest/gtest.h>

#include "store/frame_rules.h"

using namespace brindlex;

namespace {

// The `commented` class stands inside an HTML comment and the `>` of the title is written as an
// entity. The first test compares whole sets, so a reader that took the commented tag for a real
// one would fail there.
const char* const kFrame =
    "<div class=\"app\"><aside class=\"sidebar wide\" style=\"width: 264px;\"><button class=\"new\" title=\"a &gt; "
    "b\">New</button>"
    "<input class=\"search\" placeholder=\"Search\"></aside><main class=\"welcome\" id=\"start\"><h1>Brindlex</h1>"
    "<svg class=\"mark\"><path d=\"M0 0\"></path></svg></main></div><!-- <div class=\"commented\"> -->";

// The attribute pairs belong to the page's root element, not to the frame's markup. They decide
// the platform cases below: `html.platform-linux .app` stays, `:root.platform-mac` goes.
store::FrameNames names() {
    return store::frame_names({{"lang", "en"}, {"class", "native-window platform-linux"}}, kFrame);
}

// `html`, `body` and the id `root` stand in neither argument, so `frame_names` has to add them
// itself.
TEST(FrameNames, ReadsTypesIdsAndClassesOfTheFrameAndThePageAroundIt) {
    auto read = names();
    EXPECT_EQ(read.types,
              (std::set<std::string>{"html", "body", "div", "aside", "button", "input", "main", "h1", "svg", "path"}));
    EXPECT_EQ(read.ids, (std::set<std::string>{"root", "start"}));
    EXPECT_EQ(read.classes, (std::set<std::string>{"native-window", "platform-linux", "app", "sidebar", "wide", "new",
                                                   "search", "welcome", "mark"}));
    // Entities are decoded before the value is split, the double space yields no empty class, and
    // single quotes delimit a value as well.
    auto escaped = store::frame_names({}, "<p class=\"a&amp;b  c\" id='x&quot;y'>");
    EXPECT_EQ(escaped.classes, (std::set<std::string>{"a&b", "c"}));
    EXPECT_TRUE(escaped.ids.contains("x\"y"));
}

// The last part of a selector decides: `.sidebar>.gone` goes, `.gone .new` stays. One matching
// entry keeps a whole list, so `.gone,.welcome h1` comes back with `.gone` still in it. Braces
// inside `content` strings must not open or close a block.
TEST(FrameRules, KeepsTheRulesWhoseSubjectTheFrameCanBe) {
    struct Case {
        const char* rule;
        bool kept;
    } cases[] = {
        {":root{--bg:#111}", true},
        {"*{box-sizing:border-box}", true},
        {"html,body,#root{height:100%}", true},
        {"html.platform-linux .app{display:grid}", true},
        {":root.platform-mac{--window-buttons:90px}", false},
        {".thread-view{color:red}", false},
        {".sidebar .new{color:green}", true},
        {".sidebar>.gone{color:green}", false},
        {".gone .new{color:green}", true},  // only the subject is judged
        {".new:hover{color:white}", true},
        {".search:focus-visible{outline:2px solid}", true},
        {".new::before{content:\"{\"}", true},
        {".gone::before{content:\"}\"}", false},
        {"::selection{background:blue}", true},
        {".new:not(.busy):hover{opacity:.9}", true},
        {".gone,.welcome h1{font-size:20px}", true},
        {"main#start{padding:0}", true},
        {"main#other{padding:0}", false},
        {"section{padding:0}", false},
        {"SVG path{fill:red}", true},
        {"[data-theme=\"paper\"] .app{color:black}", true},
        {".a\\:b{color:red}", true},      // an escape it does not read: kept
        {".app{&.wide{gap:1px}}", true},  // nested rules: kept whole
    };
    // A kept rule must come back byte for byte, and a dropped one must leave an empty string.
    for (const auto& c : cases) EXPECT_EQ(store::frame_rules(c.rule, names()), c.kept ? c.rule : "") << c.rule;
}

TEST(FrameRules, KeepsOrderConditionsAndAtRules) {
    // The print block loses its only rule and disappears with its condition, while `@container`
    // comes through unfiltered, `.gone` included.
    const std::string css =
        "@charset \"utf-8\";.app{a:1}.gone{b:2}@media (max-width:1100px){.gone{c:3}.sidebar{d:4}}@media "
        "print{.gone{e:5}}"
        "@supports (display:grid){.welcome{f:6}}@font-face{font-family:Mark;src:url(/assets/m.woff2)}"
        "@keyframes spin{to{transform:rotate(1turn)}}@container side (width<=600px){.gone{g:7}}.new{h:8}";
    EXPECT_EQ(
        store::frame_rules(css, names()),
        "@charset \"utf-8\";.app{a:1}@media (max-width:1100px){.sidebar{d:4}}@supports (display:grid){.welcome{f:6}}"
        "@font-face{font-family:Mark;src:url(/assets/m.woff2)}@keyframes spin{to{transform:rotate(1turn)}}"
        "@container side (width<=600px){.gone{g:7}}.new{h:8}");
}

// Unclosed input is passed on from the point where reading fails, but complete rules before it are
// still judged, so `.gone` is dropped each time.
TEST(FrameRules, KeepsWhatItCannotReadAsItIs) {
    EXPECT_EQ(store::frame_rules(".gone{a:1}.app{b:\"}", names()), ".app{b:\"}");  // an unclosed string
    EXPECT_EQ(store::frame_rules(".gone{a:1}.app{b:2", names()), ".app{b:2");      // an unclosed block
    // The `.app` in the CSS comment counts as no selector, and the comment goes with the rule it
    // precedes.
    EXPECT_EQ(store::frame_rules("/* .app{} */.gone{a:1}", names()), "");
    EXPECT_EQ(store::frame_rules("", names()), "");
}

}  // namespace
