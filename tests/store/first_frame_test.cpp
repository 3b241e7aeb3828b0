// The kept first frame: what passes its check, the page it goes into, and the entry page served
// with it against a real cache folder, state.json and the embedded pages of this build.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "lib/command.h"
#include "lib/embedded_files.h"
#include "store/commands.h"
#include "store/first_frame.h"
#include "store/store.h"
#include "support/test_support.h"

using namespace brindlex;
using brindlex::test::read_file;
using brindlex::test::ScopedEnv;
using brindlex::test::TempDir;
using brindlex::test::write_file;
namespace fs = std::filesystem;

namespace {

// The entry as this build embeds it, which the shell serves.
std::string built() { return embedded_file("/index.html")->bytes; }

store::FirstFrame welcome() {
    return {{{"lang", "en"}, {"class", "native-window platform-linux"}, {"style", "--fs: 14px;"}},
            "<div class=\"app\"><aside class=\"sidebar\" style=\"width: 264px;\"><span>Brindlex</span></aside></div>"};
}

TEST(FirstFrameCheck, RefusesWhatCouldLoadOrRunAnything) {
    struct Case {
        const char* markup;
        bool passes;
    } cases[] = {
        {"<div class=\"app\"><svg><path d=\"M0 0\"></path></svg></div>", true},
        {"<link-card>a custom element</link-card><p>meta, base and script as words</p>", true},
        {"<div><script>alert(1)</script></div>", false},
        {"<div><SCRIPT src=\"/x.js\"></SCRIPT></div>", false},
        {"<svg><script href=\"/x.js\"/></svg>", false},
        {"<iframe src=\"https://example.com\"></iframe>", false},
        {"<frame src=\"/x\">", false},
        {"<object data=\"/x\"></object>", false},
        {"<embed src=\"/x\">", false},
        {"<base href=\"https://example.com/\">", false},
        {"<meta http-equiv=\"refresh\" content=\"0;url=https://example.com\">", false},
        {"<link rel=\"stylesheet\" href=\"https://example.com/a.css\">", false},
    };
    for (const auto& c : cases) {
        store::FirstFrame frame = welcome();
        frame.root = c.markup;
        EXPECT_EQ(store::check_first_frame(frame).ok(), c.passes) << c.markup;
    }
}

TEST(FirstFrameCheck, RefusesOtherAttributesBadTextAndSize) {
    auto frame = welcome();
    frame.attributes.emplace_back("onload", "alert(1)");
    EXPECT_EQ(store::check_first_frame(frame).message(), "The first frame has an unexpected attribute onload");
    frame = welcome();
    frame.root += "\xC3";
    EXPECT_FALSE(store::check_first_frame(frame).ok());
    frame = welcome();
    frame.root.assign(store::kFirstFrameMaxBytes + 1, 'a');
    EXPECT_EQ(store::check_first_frame(frame).message(), "The first frame is too large to keep");
}

TEST(FirstFramePage, PutsTheFrameInPlaceWithItsAttributesEscaped) {
    const std::string page =
        "<!doctype html>\n<html lang=\"en\" class=\"native-window\">\n  <head><title>Brindlex</title>"
        "<style id=\"kept-frame-rules\"></style></head>\n"
        "  <body>\n    <div id=\"root\"></div>\n    <script id=\"kept-frame-loader\">go()</script>\n  "
        "</body>\n</html>\n";
    const std::string rules = ".app{display:grid}";
    auto frame = welcome();
    frame.attributes.emplace_back("data-theme", "a\"b<c>&d");
    auto out = store::page_with_frame(page, frame, rules);
    ASSERT_TRUE(out);
    EXPECT_EQ(
        *out,
        "<!doctype html>\n<html lang=\"en\" class=\"native-window platform-linux\" style=\"--fs: 14px;\" "
        "data-theme=\"a&quot;b&lt;c&gt;&amp;d\">\n  <head><title>Brindlex</title><style id=\"kept-frame-rules\">" +
            rules +
            "</style></head>\n  <body>\n    "
            "<div id=\"root\" inert>" +
            frame.root + "</div>\n    <script id=\"kept-frame-loader\">go()</script>\n  </body>\n</html>\n");
    const std::string head = "<html><head><style id=\"kept-frame-rules\"></style></head>";
    EXPECT_FALSE(store::page_with_frame(head + "<body><div id=\"root\">x</div></body></html>", frame, rules));
    EXPECT_FALSE(store::page_with_frame("<body><style id=\"kept-frame-rules\"></style><div id=\"root\"></div></body>",
                                        frame, rules));
    // Without the element for its rules, before the root, the frame would be drawn unstyled.
    EXPECT_FALSE(
        store::page_with_frame("<html><head></head><body><div id=\"root\"></div></body></html>", frame, rules));
    EXPECT_FALSE(store::page_with_frame(
        "<html><body><div id=\"root\"></div><style id=\"kept-frame-rules\"></style></body></html>", frame, rules));
}

TEST(FirstFrameFile, RoundTripsAndRefusesWhatItCannotTrust) {
    store::KeptFirstFrame kept{welcome(), std::string(64, 'a'), std::string(64, 'b')};
    auto text = store::first_frame_file_text(kept);
    auto read = store::read_first_frame_file(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->frame.attributes, kept.frame.attributes);
    EXPECT_EQ(read->frame.root, kept.frame.root);
    EXPECT_EQ(read->build, kept.build);
    EXPECT_EQ(read->state, kept.state);

    auto json = nlohmann::json::parse(text);
    auto with = [&](const char* key, nlohmann::json value) {
        auto changed = json;
        changed[key] = std::move(value);
        return changed.dump();
    };
    EXPECT_FALSE(store::read_first_frame_file(with("version", 2)));
    EXPECT_FALSE(store::read_first_frame_file(with("root", "<script>alert(1)</script>")));
    EXPECT_FALSE(store::read_first_frame_file(with("attributes", nlohmann::json::array({{"onclick", "x"}}))));
    EXPECT_FALSE(store::read_first_frame_file(with("attributes", nlohmann::json::array({{"class"}}))));
    EXPECT_FALSE(store::read_first_frame_file(with("build", 7)));
    EXPECT_FALSE(store::read_first_frame_file(text.substr(0, text.size() / 2)));
}

class KeptEntry : public ::testing::Test {
  protected:
    KeptEntry() : data_("XDG_DATA_HOME", dir_ / "data"), cache_("XDG_CACHE_HOME", dir_ / "cache") {}
    std::string kept_file() const { return dir_ / "cache/dev.brindlex.app/first-frame.json"; }
    CommandResult keep(const store::FirstFrame& frame, const std::string& state) {
        nlohmann::json attributes = nlohmann::json::array();
        for (const auto& [name, value] : frame.attributes) attributes.push_back({name, value});
        CommandTable table;
        register_store_commands(table);
        return table.find("store_keep_first_frame")
            ->body(CommandCall{"store_keep_first_frame",
                               nlohmann::json{{"attributes", attributes}, {"root", frame.root}, {"state", state}},
                               "main"});
    }
    TempDir dir_;
    ScopedEnv data_;
    ScopedEnv cache_;
};

TEST_F(KeptEntry, ServedOnlyWhileStateJsonIsTheTextTheFrameWasDrawnFrom) {
    ASSERT_TRUE(embedded_file(store::kFirstFramePageKey)) << "the build writes the kept-frame page";
    const std::string state = "{\"v\":5,\"projects\":[]}";
    ASSERT_TRUE(store::store_write("state.json", state).ok());
    EXPECT_FALSE(store::entry_page_with_kept_frame(built()));  // nothing kept yet

    ASSERT_TRUE(keep(welcome(), state).ok());
    struct stat st {};
    ASSERT_EQ(::stat(kept_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto served = store::entry_page_with_kept_frame(built());
    ASSERT_TRUE(served);
    EXPECT_EQ(std::string(served->key), store::kFirstFramePageKey);
    const std::string& page = served->body;
    EXPECT_NE(page.find("<div id=\"root\" inert>" + welcome().root + "</div>"), std::string::npos);
    EXPECT_NE(page.find("class=\"native-window platform-linux\""), std::string::npos);
    // Its loader is inline, and the policy served with it admits that script and no other.
    auto loader_at = page.find("<script id=\"kept-frame-loader\">");
    ASSERT_NE(loader_at, std::string::npos);
    EXPECT_EQ(page.find("<script", loader_at + 1), std::string::npos);
    EXPECT_EQ(page.find("rel=\"stylesheet\""), std::string::npos)
        << "the stylesheets are linked once the frame is on screen";
    // The frame's rules come from this build's stylesheet: the frame's own, not the thread view's.
    auto rules_at = page.find(store::kFirstFrameRulesElement.substr(0, store::kFirstFrameRulesElement.size() - 8));
    ASSERT_NE(rules_at, std::string::npos);
    auto rules_end = page.find("</style>", rules_at);
    std::string rules = page.substr(rules_at, rules_end - rules_at);
    EXPECT_NE(rules.find(".sidebar{"), std::string::npos);
    EXPECT_EQ(rules.find(".thread-view{"), std::string::npos);
    EXPECT_EQ(inline_script_hashes(store::kFirstFramePageKey).size(), 1u);

    ASSERT_TRUE(store::store_write("state.json", "{\"v\":5,\"projects\":[{}]}").ok());
    EXPECT_FALSE(store::entry_page_with_kept_frame(built())) << "a changed workspace draws another frame";
}

TEST_F(KeptEntry, AStartWithNoStateJsonIsServedTheWelcomeFrameTheBuildEmbeds) {
    auto file = embedded_file(store::kWelcomeFrameKey);
    ASSERT_TRUE(file) << "the build embeds the welcome frame";
    auto embedded = nlohmann::json::parse(file->bytes);
    const std::string root = embedded["root"];
    EXPECT_NE(root.find("Add a folder to begin"), std::string::npos);

    auto served = store::entry_page_with_kept_frame(built());
    ASSERT_TRUE(served) << "no state.json yet: the welcome frame";
    EXPECT_EQ(std::string(served->key), store::kWelcomeFramePageKey);
    const std::string& page = served->body;
    EXPECT_NE(page.find("<div id=\"root\" inert>" + root + "</div>"), std::string::npos);
    EXPECT_NE(page.find("data-theme=\"orbit\""), std::string::npos);
    auto rules_at = page.find("<style id=\"kept-frame-rules\">");
    ASSERT_NE(rules_at, std::string::npos);
    EXPECT_NE(page.substr(rules_at, page.find("</style>", rules_at) - rules_at).find(".project-list"),
              std::string::npos);
    // Its loader starts the interface at the load, without waiting for a frame; the policy served
    // with the page admits that script.
    auto loader_at = page.find("<script id=\"kept-frame-loader\">");
    ASSERT_NE(loader_at, std::string::npos);
    EXPECT_EQ(page.find("requestAnimationFrame", loader_at), std::string::npos);
    EXPECT_EQ(inline_script_hashes(store::kWelcomeFramePageKey).size(), 1u);
    EXPECT_NE(inline_script_hashes(store::kWelcomeFramePageKey), inline_script_hashes(store::kFirstFramePageKey));

    // A frame kept for some workspace is not for a start that has none: the welcome frame still.
    ASSERT_TRUE(keep(welcome(), "{\"v\":5}").ok());
    served = store::entry_page_with_kept_frame(built());
    ASSERT_TRUE(served);
    EXPECT_NE(served->body.find(root), std::string::npos);
    EXPECT_EQ(served->body.find(welcome().root), std::string::npos);

    // Once there is a state.json, only a frame kept for it is served.
    ASSERT_TRUE(store::store_write("state.json", "{\"v\":5,\"projects\":[{}]}").ok());
    EXPECT_FALSE(store::entry_page_with_kept_frame(built()));
}

TEST_F(KeptEntry, AFrameOfAnotherBuildOrADamagedFileIsNotServed) {
    const std::string state = "{\"v\":5}";
    ASSERT_TRUE(store::store_write("state.json", state).ok());
    ASSERT_TRUE(keep(welcome(), state).ok());
    ASSERT_TRUE(store::entry_page_with_kept_frame(built()));
    auto original = read_file(kept_file());

    auto json = nlohmann::json::parse(original);
    json["build"] = std::string(64, '0');
    write_file(kept_file(), json.dump(), 0600);
    EXPECT_FALSE(store::entry_page_with_kept_frame(built()));

    write_file(kept_file(), original.substr(0, 40), 0600);
    EXPECT_FALSE(store::entry_page_with_kept_frame(built()));

    // A link in the file's place is not followed.
    write_file(dir_ / "elsewhere.json", original, 0600);
    fs::remove(kept_file());
    fs::create_symlink(dir_ / "elsewhere.json", kept_file());
    EXPECT_FALSE(store::entry_page_with_kept_frame(built()));
}

TEST_F(KeptEntry, TheCommandRefusesABadFrameAndKeepsNothing) {
    auto frame = welcome();
    frame.root = "<div><script>fetch('ipc://localhost/store_write')</script></div>";
    auto refused = keep(frame, "{}");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "The first frame holds a script element");
    EXPECT_FALSE(fs::exists(kept_file()));

    CommandTable table;
    register_store_commands(table);
    auto odd = table.find("store_keep_first_frame")
                   ->body(CommandCall{
                       "store_keep_first_frame",
                       nlohmann::json{{"attributes", {{"class", "a", "b"}}}, {"root", "<div></div>"}, {"state", "{}"}},
                       "main"});
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.message(), "Each attribute is a name and a value");
}

TEST_F(KeptEntry, AnUnchangedFrameIsNotWrittenAgain) {
    ASSERT_TRUE(keep(welcome(), "{}").ok());
    auto first = fs::last_write_time(kept_file());
    fs::last_write_time(kept_file(), first - std::chrono::hours(1));
    ASSERT_TRUE(keep(welcome(), "{}").ok());
    EXPECT_EQ(fs::last_write_time(kept_file()), first - std::chrono::hours(1));
    auto other = welcome();
    other.root += "<p>more</p>";
    ASSERT_TRUE(keep(other, "{}").ok());
    EXPECT_NE(fs::last_write_time(kept_file()), first - std::chrono::hours(1));
}

}  // namespace
