// The narrowed font lists (platform/shell/shell_fonts.h): the installed families come from one
// fontconfig listing, taken on a thread of its own while GTK starts; the result goes to the main
// view as an author-level user style sheet.
#include "platform/shell/shell_fonts.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <future>
#include <set>

#include "platform/shell/shell_state_linux.h"

namespace brindlex::platform {
namespace {

// CSS generic families: never looked up by name, always kept. (-apple-system and
// BlinkMacSystemFont are plain family names to WebKitGTK, missing unless installed.)
bool generic(std::string_view family) {
    static const std::set<std::string_view> keywords = {"serif", "sans-serif", "monospace", "cursive", "fantasy",
                                                        "system-ui", "ui-sans-serif", "ui-serif", "ui-monospace",
                                                        "ui-rounded", "emoji", "math", "fangsong"};
    return keywords.count(family) > 0;
}

std::string css_family(const std::string& family) { return generic(family) ? family : "\"" + family + "\""; }

}  // namespace

const std::vector<std::string>& ui_font_candidates() {
    static const std::vector<std::string> list = {"-apple-system", "BlinkMacSystemFont", "Inter", "Segoe UI", "Cantarell",
                                                  "Noto Sans", "system-ui", "sans-serif", "Noto Color Emoji"};
    return list;
}

const std::vector<std::string>& mono_font_candidates() {
    static const std::vector<std::string> list = {"SF Mono", "JetBrains Mono", "DejaVu Sans Mono", "Menlo", "monospace"};
    return list;
}

std::string narrowed_font_list(const std::vector<std::string>& candidates,
                               const std::function<bool(std::string_view family)>& installed) {
    std::string out;
    for (const auto& family : candidates) {
        if (!generic(family) && !installed(family)) continue;
        if (!out.empty()) out += ", ";
        out += css_family(family);
    }
    return out;
}

std::string font_choice_style(const std::function<bool(std::string_view family)>& installed) {
    return ":root:root { --font-ui: " + narrowed_font_list(ui_font_candidates(), installed) +
           "; --font-mono: " + narrowed_font_list(mono_font_candidates(), installed) + "; }";
}

namespace shell_detail {

namespace {

// The style sheet's text, or "" when fontconfig lists nothing (the stylesheet's full lists stay).
// Touches fontconfig only, so it may run on any thread.
std::string installed_font_choice() {
    if (!FcInit()) return {};
    std::set<std::string> families;  // case-folded, as fontconfig compares them
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* name = nullptr;
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n) {
            gchar* folded = g_utf8_casefold(reinterpret_cast<const char*>(name), -1);
            families.insert(folded);
            g_free(folded);
        }
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (families.empty()) return {};
    return font_choice_style([&](std::string_view family) {
        gchar* folded = g_utf8_casefold(family.data(), static_cast<gssize>(family.size()));
        bool found = families.count(folded) > 0;
        g_free(folded);
        return found;
    });
}

std::future<std::string>& pending_font_choice() {
    static std::future<std::string> pending;
    return pending;
}

}  // namespace

void start_font_choice() {
    auto& pending = pending_font_choice();
    if (!pending.valid()) pending = std::async(std::launch::async, installed_font_choice);
}

void add_font_choice(WebKitUserContentManager* manager) {
    auto& pending = pending_font_choice();
    std::string css = pending.valid() ? pending.get() : installed_font_choice();
    if (css.empty()) return;
    auto* sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_AUTHOR,
                                              nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(manager, sheet);
    webkit_user_style_sheet_unref(sheet);
}

}  // namespace shell_detail
}  // namespace brindlex::platform
