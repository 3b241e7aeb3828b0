// The style rules a kept first frame is drawn with: of the interface's built stylesheets, the
// rules whose selectors can match an element of the frame, as their own text and in their order.
// A rule is judged by the subject of each of its selectors (the last compound): it is left out
// only when that subject names a type, id or class no element of the frame has. So the rules kept
// are a superset of those that match, and the frame's styles are those the whole stylesheets give
// it. The kept page carries these; the whole stylesheets follow before the interface takes over,
// and a rule kept here and again in the whole sheet ends where the whole sheet alone puts it.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlex::store {

// The names a selector's subject can be matched against.
struct FrameNames {
    std::set<std::string> types;  // lower case
    std::set<std::string> ids;
    std::set<std::string> classes;
};

// The names of the page around the frame (html, body, the root element, the html element's
// classes) and of every element of `root_markup`, markup as the root element's innerHTML gives it.
FrameNames frame_names(const std::vector<std::pair<std::string, std::string>>& html_attributes,
                       std::string_view root_markup);

// The rules of `css` that can apply to an element with those names. @media and @supports keep their
// condition around their kept rules; other at-rules (@font-face, @keyframes, @container) and rules
// with nested rules are kept whole, as is anything this cannot read.
std::string frame_rules(std::string_view css, const FrameNames& names);

}  // namespace brindlex::store
