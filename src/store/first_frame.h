// The window's first frame, kept from the last start. The interface sends the frame it first
// commits for the loaded workspace (the html element's attributes, the root element's markup)
// with the text of the workspace it was drawn from. The next start serves the page with that frame in
// place, so the window paints it before the interface's script has run, but only while the build
// and state.json are the ones the frame was drawn from: the interface then draws the same frame
// and takes over without a visible change. A start with no state.json yet is served the welcome
// frame the build embeds, which every such start draws. Anything else serves the page as built.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result.h"

namespace brindlex::store {

// The embedded page that holds a kept frame: the built page with an element for the frame's rules
// in place of its stylesheets, which it links, and the interface's script, which it starts, once
// the kept frame is on screen.
inline constexpr const char* kFirstFramePageKey = "/kept-frame.html";
// Its file in the cache folder.
inline constexpr const char* kFirstFrameFile = "first-frame.json";
// The frame a start with no state.json yet draws first (the welcome screen), embedded by the
// build, and the page such a start is served it in: the kept page, but starting the interface at
// the load (a new profile's first frame is slow to come whatever the page does).
inline constexpr const char* kWelcomeFrameKey = "/welcome-frame.json";
inline constexpr const char* kWelcomeFramePageKey = "/welcome-frame.html";
// The kept page's style element for the frame's rules (store/frame_rules.h), empty as built.
inline constexpr std::string_view kFirstFrameRulesElement = "<style id=\"kept-frame-rules\"></style>";
// A frame larger than this is not kept (the welcome screen is about 14 KB).
inline constexpr std::size_t kFirstFrameMaxBytes = 1 << 20;

struct FirstFrame {
    std::vector<std::pair<std::string, std::string>> attributes;  // of the html element, in order
    std::string root;                                             // the root element's markup
};

// Refuses a frame that could load or run anything: script, frame, object, embed, base, meta and
// link elements in the markup, attributes other than the html element's own few, a frame past the
// size limit, text that is not UTF-8.
Result<void> check_first_frame(const FirstFrame& frame);

// The page with the frame in place: its <html> tag carries the frame's attributes, its empty
// rules element (kFirstFrameRulesElement) `rules`, and its empty root element the frame's markup,
// inert until the interface takes over. Nothing when the page lacks one of them.
std::optional<std::string> page_with_frame(std::string_view page, const FirstFrame& frame, std::string_view rules);

struct KeptFirstFrame {
    FirstFrame frame;
    std::string build;  // digest of the built page the frame was drawn under
    std::string state;  // digest of the workspace text it was drawn from
};

std::string first_frame_file_text(const KeptFirstFrame& kept);
// Nothing for a file of another version, a damaged one, or one whose frame fails the check.
std::optional<KeptFirstFrame> read_first_frame_file(std::string_view text);

// Keeps the frame in the cache folder, with the digests of the running build and of state_text.
// An unchanged frame is not written again.
Result<void> keep_first_frame(const FirstFrame& frame, std::string_view state_text);

// The page to serve as the entry instead of `built_page` (the embedded entry, as built): the kept
// frame in place, when one was kept under this build for the state.json on disk now, or the
// welcome frame while there is no state.json; else nothing, and the page is served as built.
struct EntryPage {
    const char* key;  // the embedded page it was made from, whose policy it is served with
    std::string body;
};
std::optional<EntryPage> entry_page_with_kept_frame(std::string_view built_page);

}  // namespace brindlex::store
