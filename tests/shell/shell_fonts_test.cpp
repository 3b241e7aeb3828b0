// The narrowed font lists: installed named families and every generic family stay in order,
// missing named families go; the shell's candidates are the stylesheet's own lists.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/shell/shell_fonts.h"

using brindlex::platform::font_choice_style;
using brindlex::platform::mono_font_candidates;
using brindlex::platform::narrowed_font_list;
using brindlex::platform::ui_font_candidates;

namespace {

auto installed_of(std::set<std::string> names) {
    return [names](std::string_view family) { return names.count(std::string(family)) > 0; };
}

TEST(ShellFonts, KeepsInstalledAndGenericFamiliesInTheirOrder) {
    struct Case {
        std::set<std::string> installed;
        std::string ui, mono;
    } cases[] = {
        {{}, "system-ui, sans-serif", "monospace"},
        {{"DejaVu Sans", "DejaVu Sans Mono"}, "system-ui, sans-serif", "\"DejaVu Sans Mono\", monospace"},
        {{"Cantarell", "Inter", "Noto Color Emoji"},
         "\"Inter\", \"Cantarell\", system-ui, sans-serif, \"Noto Color Emoji\"",
         "monospace"},
        {{"-apple-system", "SF Mono", "Menlo"},
         "\"-apple-system\", system-ui, sans-serif",
         "\"SF Mono\", \"Menlo\", monospace"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(narrowed_font_list(ui_font_candidates(), installed_of(c.installed)), c.ui);
        EXPECT_EQ(narrowed_font_list(mono_font_candidates(), installed_of(c.installed)), c.mono);
    }
    EXPECT_EQ(font_choice_style(installed_of({"Inter"})),
              ":root:root { --font-ui: \"Inter\", system-ui, sans-serif; --font-mono: monospace; }");
}

// When fontconfig gives system-ui the font sans-serif gives, system-ui goes from the interface
// list (sans-serif, right after it, gives the page that font); the mono list never changes.
TEST(ShellFonts, LeavesOutSystemUiWhenItIsSansSerif) {
    struct Case {
        std::set<std::string> installed;
        std::string ui;
    } cases[] = {
        {{}, "sans-serif"},
        {{"DejaVu Sans", "DejaVu Sans Mono"}, "sans-serif"},
        {{"Cantarell", "Inter", "Noto Color Emoji"}, "\"Inter\", \"Cantarell\", sans-serif, \"Noto Color Emoji\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(narrowed_font_list(ui_font_candidates(), installed_of(c.installed), true), c.ui);
        EXPECT_EQ(narrowed_font_list(mono_font_candidates(), installed_of(c.installed), true),
                  narrowed_font_list(mono_font_candidates(), installed_of(c.installed)));
    }
    EXPECT_EQ(font_choice_style(installed_of({"DejaVu Sans Mono"}), true),
              ":root:root { --font-ui: sans-serif; --font-mono: \"DejaVu Sans Mono\", monospace; }");
    EXPECT_EQ(font_choice_style(installed_of({"DejaVu Sans Mono"}), false),
              ":root:root { --font-ui: system-ui, sans-serif; --font-mono: \"DejaVu Sans Mono\", monospace; }");
}

// The value of `--NAME:` in tokens.css's first rule, one family per entry, quotes removed.
std::vector<std::string> stylesheet_list(const std::string& css, const std::string& name) {
    auto at = css.find("--" + name + ":");
    EXPECT_NE(at, std::string::npos) << name;
    if (at == std::string::npos) return {};
    at += name.size() + 3;
    std::string value = css.substr(at, css.find(';', at) - at);
    std::vector<std::string> out;
    std::stringstream parts(value);
    for (std::string part; std::getline(parts, part, ',');) {
        auto first = part.find_first_not_of(" \n\"");
        auto last = part.find_last_not_of(" \n\"");
        out.push_back(part.substr(first, last - first + 1));
    }
    return out;
}

TEST(ShellFonts, CandidatesAreTheStylesheetsOwnLists) {
    std::ifstream file(std::string(BRINDLEX_SOURCE_DIR) + "/ui/styles/base/tokens.css");
    std::stringstream css;
    css << file.rdbuf();
    EXPECT_EQ(stylesheet_list(css.str(), "font-ui"), ui_font_candidates());
    EXPECT_EQ(stylesheet_list(css.str(), "font-mono"), mono_font_candidates());
}

}  // namespace
