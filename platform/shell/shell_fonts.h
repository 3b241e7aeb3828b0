// The interface's font lists, narrowed to what is installed. The stylesheet names fonts of
// every platform (`--font-ui`, `--font-mono` in ui/styles/base/tokens.css); each named family
// that is missing costs WebKit a fontconfig search before the first frame (about 90 ms for the
// welcome screen here). The shell keeps, in order, the named families fontconfig lists and every
// generic family (system-ui only where it is not the sans-serif font that follows it), so the
// font a page gets is the one the full list gives it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlex::platform {

// The lists as the stylesheet declares them, one family per entry (quoted names unquoted).
const std::vector<std::string>& ui_font_candidates();
const std::vector<std::string>& mono_font_candidates();

// The candidates, in order, without the named families `installed` says are missing; generic
// families and keywords (system-ui, sans-serif, monospace ...) stay, except system-ui when
// `system_ui_is_sans` (below). Written as a CSS list.
std::string narrowed_font_list(const std::vector<std::string>& candidates,
                               const std::function<bool(std::string_view family)>& installed,
                               bool system_ui_is_sans = false);

// The style sheet that sets both variables to the narrowed lists (higher specificity than the
// stylesheet's defaults). `system_ui_is_sans`: fontconfig gives system-ui (and the desktop's
// interface font) the same family as sans-serif, which follows it in the list, so system-ui is
// left out: WebKit takes it for a named family and pays a fontconfig search and alias check for
// it at every size and weight of the first frame (about 30 ms of its style here), to end on
// the font sans-serif gives anyway.
std::string font_choice_style(const std::function<bool(std::string_view family)>& installed,
                              bool system_ui_is_sans = false);

}  // namespace brindlex::platform
