// The narrowed font lists (platform/shell/shell_fonts.h): the installed families, and the fonts
// system-ui and sans-serif match, come from fontconfig on a thread of its own while GTK starts;
// the result goes to the main view as an author-level user style sheet.
#include "platform/shell/shell_fonts.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <gtk/gtk.h>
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
    static const std::set<std::string_view> keywords = {
        "serif",    "sans-serif",   "monospace",  "cursive", "fantasy", "system-ui", "ui-sans-serif",
        "ui-serif", "ui-monospace", "ui-rounded", "emoji",   "math",    "fangsong"};
    return keywords.count(family) > 0;
}

std::string css_family(const std::string& family) { return generic(family) ? family : "\"" + family + "\""; }

}  // namespace

const std::vector<std::string>& ui_font_candidates() {
    static const std::vector<std::string> list = {"-apple-system", "BlinkMacSystemFont", "Inter",
                                                  "Segoe UI",      "Cantarell",          "Noto Sans",
                                                  "system-ui",     "sans-serif",         "Noto Color Emoji"};
    return list;
}

const std::vector<std::string>& mono_font_candidates() {
    static const std::vector<std::string> list = {"SF Mono", "JetBrains Mono", "DejaVu Sans Mono", "Menlo",
                                                  "monospace"};
    return list;
}

std::string narrowed_font_list(const std::vector<std::string>& candidates,
                               const std::function<bool(std::string_view family)>& installed, bool system_ui_is_sans) {
    std::string out;
    for (const auto& family : candidates) {
        if (!generic(family) && !installed(family)) continue;
        if (system_ui_is_sans && family == "system-ui") continue;
        if (!out.empty()) out += ", ";
        out += css_family(family);
    }
    return out;
}

std::string font_choice_style(const std::function<bool(std::string_view family)>& installed, bool system_ui_is_sans) {
    return ":root:root { --font-ui: " + narrowed_font_list(ui_font_candidates(), installed, system_ui_is_sans) +
           "; --font-mono: " + narrowed_font_list(mono_font_candidates(), installed) + "; }";
}

namespace shell_detail {

namespace {

// The family and file fontconfig picks for a request as WebKit makes it (the configuration's and
// the default substitutions, then the best match); "" when nothing matches.
std::string matched_font(const char* family) {
    std::string out;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* name = nullptr;
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            out = std::string(reinterpret_cast<const char*>(name)) + "\n" + reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return out;
}

// What the fontconfig listing gives: the installed families (case-folded, as fontconfig compares
// them) and the fonts system-ui and sans-serif match.
struct FontListing {
    std::set<std::string> families;
    std::string system_ui, sans;
};

// Touches fontconfig only, so it may run on any thread.
FontListing list_fonts() {
    FontListing listing;
    if (!FcInit()) return listing;
    auto& families = listing.families;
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
    if (families.empty()) return listing;
    listing.system_ui = matched_font("system-ui");
    listing.sans = matched_font("sans-serif");
    return listing;
}

// The family of the desktop's interface font (GTK's font name, e.g. "Cantarell 11").
std::string desktop_font_family() {
    gchar* name = nullptr;
    if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-font-name", &name, nullptr);
    std::string family;
    if (name) {
        PangoFontDescription* description = pango_font_description_from_string(name);
        if (const char* f = pango_font_description_get_family(description)) family = f;
        pango_font_description_free(description);
        g_free(name);
    }
    return family;
}

// The style sheet's text, or "" when fontconfig lists nothing (the stylesheet's full lists stay).
// On the main thread, after GTK's start (it reads GTK's settings).
std::string font_choice_of(const FontListing& listing) {
    if (listing.families.empty()) return {};
    std::string desktop = desktop_font_family();
    bool system_ui_is_sans = !listing.sans.empty() && listing.system_ui == listing.sans &&
                             (desktop.empty() || matched_font(desktop.c_str()) == listing.sans);
    return font_choice_style(
        [&](std::string_view family) {
            gchar* folded = g_utf8_casefold(family.data(), static_cast<gssize>(family.size()));
            bool found = listing.families.count(folded) > 0;
            g_free(folded);
            return found;
        },
        system_ui_is_sans);
}

std::future<FontListing>& pending_font_choice() {
    static std::future<FontListing> pending;
    return pending;
}

}  // namespace

void start_font_choice() {
    auto& pending = pending_font_choice();
    if (!pending.valid()) pending = std::async(std::launch::async, list_fonts);
}

void add_font_choice(WebKitUserContentManager* manager) {
    auto& pending = pending_font_choice();
    std::string css = font_choice_of(pending.valid() ? pending.get() : list_fonts());
    if (css.empty()) return;
    auto* sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(manager, sheet);
    webkit_user_style_sheet_unref(sheet);
}

}  // namespace shell_detail
}  // namespace brindlex::platform
