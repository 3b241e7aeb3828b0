// Hand-written: no Debian library splits a stylesheet into its rules and reads the names a
// selector's subject requires; this reads only that much, of the interface's own built CSS.
#include "store/frame_rules.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "util/utf8.h"

namespace brindlex::store {
namespace {

// Cuts a stylesheet down to the rules that could style a given piece of markup. frame_names scans
// the markup's tags into sets of type, id and class names; pick then walks the CSS from left to
// right, cuts it at top-level braces and semicolons, and tests each plain rule's selectors against
// those sets. The CSS scanners step over strings, comments and escapes through past_literal, so a
// brace or comma inside one doesn't split a rule. Kept text is appended in source order, which the
// cascade depends on. Where the reading is in doubt, the rule stays.
constexpr auto npos = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Index just past the quoted string, comment or escape that starts at `at`, or `at` itself when
// none does.
std::size_t past_literal(std::string_view text, std::size_t at) {
    char c = text[at];
    // The clamp matters when the backslash is the last byte: in a text of 2 bytes with the
    // backslash at 1, at + 2 would be 3, past the end.
    if (c == '\\') return std::min(at + 2, text.size());
    if (c == '"' || c == '\'') {
        for (std::size_t i = at + 1; i < text.size(); ++i) {
            // Skips the escaped character too, so an escaped quote doesn't end the string. An
            // unclosed string runs to the end of the text.
            if (text[i] == '\\')
                ++i;
            else if (text[i] == c)
                return i + 1;
        }
        return text.size();
    }
    if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
        auto end = text.find("*/", at + 2);
        return end == npos ? text.size() : end + 2;
    }
    return at;
}

// The first of `stops` from `at` outside strings, comments, escapes, () and []; npos if none.
std::size_t find_top(std::string_view text, std::size_t at, std::string_view stops) {
    int depth = 0;
    for (std::size_t i = at; i < text.size();) {
        if (std::size_t past = past_literal(text, i); past != i) {
            i = past;
            continue;
        }
        char c = text[i];
        // Tested before the depth changes, so a closing bracket can itself be a stop.
        // subject_can_match relies on this: it starts just past an opening bracket and asks for
        // the matching one. In ":not(:is(a))" the inner pair raises and lowers the depth, and the
        // outer ")" is found at depth 0.
        if (depth == 0 && stops.find(c) != npos) return i;
        if (c == '(' || c == '[') ++depth;
        // A stray closing bracket must not push the depth below zero, or later stops would no
        // longer be seen at depth 0.
        if ((c == ')' || c == ']') && depth > 0) --depth;
        ++i;
    }
    return npos;
}

struct Block {
    std::size_t close;  // index of its closing brace
    bool nested;        // holds blocks of its own
};

// `open` must be the index of a "{", which brings the depth to 1. For "a{b{}}" with open 1, the
// brace at 3 sets nested and the one at 5 closes the block. Gives nothing when the text ends
// first.
std::optional<Block> block_at(std::string_view text, std::size_t open) {
    int depth = 0;
    bool nested = false;
    for (std::size_t i = open; i < text.size();) {
        if (std::size_t past = past_literal(text, i); past != i) {
            i = past;
            continue;
        }
        char c = text[i];
        if (c == '{' && ++depth > 1) nested = true;
        if (c == '}' && --depth == 0) return Block{i, nested};
        ++i;
    }
    return std::nullopt;
}

// Bytes from 0x80 up are parts of UTF-8 sequences, so names outside ASCII are read whole. The
// parameter is unsigned because isalnum is undefined for negative values.
bool name_char(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c >= 0x80; }

// Moves the caller's `at` past the name; some callers want only that move. The result is empty,
// and `at` unmoved, when no name starts there.
std::string_view read_name(std::string_view text, std::size_t& at) {
    std::size_t start = at;
    while (at < text.size() && name_char(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(start, at - start);
}

// Whether the subject of one selector (its last compound) can be an element with those names.
// Anything this does not read (escapes, namespaces, odd characters) counts as a match.
bool subject_can_match(std::string_view selector, const FrameNames& names) {
    // Without the trim, a trailing space would count as a combinator below and leave an empty
    // subject, which matches everything.
    selector = trim(selector);
    if (selector.find('\\') != npos) return true;
    std::size_t start = 0;
    int depth = 0;
    for (std::size_t i = 0; i < selector.size();) {
        if (std::size_t past = past_literal(selector, i); past != i) {
            i = past;
            continue;
        }
        char c = selector[i];
        if (c == '(' || c == '[') ++depth;
        if ((c == ')' || c == ']') && depth > 0) --depth;
        // Each combinator outside brackets moves the start on, so the last one wins: "ul > li.on"
        // ends with start 5 and the subject "li.on".
        if (depth == 0 && (is_space(c) || c == '>' || c == '+' || c == '~')) start = i + 1;
        ++i;
    }
    std::string_view subject = selector.substr(start);
    std::size_t at = 0;
    // Stays empty for "*" and for a subject that opens with a class, id, attribute or
    // pseudo-class; then no type is required at the end.
    std::string type;
    if (at < subject.size() && subject[at] == '*')
        ++at;
    else if (at < subject.size() && name_char(static_cast<unsigned char>(subject[at])))
        type = ascii_lower(read_name(subject, at));
    while (at < subject.size()) {
        char c = subject[at++];
        if (c == '.' || c == '#') {
            std::string name(read_name(subject, at));
            const auto& known = c == '.' ? names.classes : names.ids;
            if (!name.empty() && !known.contains(name)) return false;
        } else if (c == '[') {
            // Attribute conditions are stepped over, not judged, since FrameNames holds no
            // attributes to compare with.
            std::size_t close = find_top(subject, at, "]");
            if (close == npos) return true;
            at = close + 1;
        } else if (c == ':') {
            // A state or pseudo-element: the frame may be drawn in it, or the element carries it.
            if (at < subject.size() && subject[at] == ':') ++at;
            read_name(subject, at);
            // The argument is skipped unread. Names inside ":not(.x)" must not be required of the
            // element, or a rule that does apply would be dropped.
            if (at < subject.size() && subject[at] == '(') {
                std::size_t close = find_top(subject, at + 1, ")");
                if (close == npos) return true;
                at = close + 1;
            }
        } else {
            return true;
        }
    }
    return type.empty() || names.types.contains(type);
}

bool any_can_match(std::string_view selectors, const FrameNames& names) {
    // The bound includes the end so that the empty piece after a trailing comma is looked at too;
    // an empty selector counts as a match. One matching selector keeps the whole list.
    for (std::size_t at = 0; at <= selectors.size();) {
        std::size_t comma = find_top(selectors, at, ",");
        std::size_t end = comma == npos ? selectors.size() : comma;
        if (subject_can_match(selectors.substr(at, end - at), names)) return true;
        if (comma == npos) break;
        at = comma + 1;
    }
    return false;
}

void pick(std::string_view css, const FrameNames& names, std::string& out) {
    std::size_t at = 0;
    while (at < css.size()) {
        if (is_space(css[at])) {
            ++at;
            continue;
        }
        // Only comments between rules are dropped here. A string or escape at this place is left
        // for find_top to read as part of the prelude, and comments inside a kept rule stay.
        if (std::size_t past = past_literal(css, at); past != at && css[at] == '/') {
            at = past;
            continue;
        }
        std::size_t start = at;
        std::size_t stop = find_top(css, at, "{;}");
        if (stop == npos) {
            out.append(css.substr(start));  // a tail this cannot read stays
            return;
        }
        if (css[stop] != '{') {  // a statement (@charset, @layer a;) or a stray brace
            out.append(css.substr(start, stop + 1 - start));
            at = stop + 1;
            continue;
        }
        auto block = block_at(css, stop);
        if (!block) {
            out.append(css.substr(start));
            return;
        }
        std::string_view prelude = trim(css.substr(start, stop - start));
        std::string_view whole = css.substr(start, block->close + 1 - start);
        // Moved on before the rule is judged, so each path below resumes after the closing brace.
        at = block->close + 1;
        if (prelude.starts_with('@')) {
            std::size_t name_end = 1;
            std::string keyword = ascii_lower(read_name(prelude, name_end));
            if (keyword == "media" || keyword == "supports") {
                std::string inner;
                // Passes just the text between the braces: for "@media print{.a{}}" stop is 12 and
                // close 17, giving the 4 bytes ".a{}". The rules go to a separate string because a
                // condition left with none is dropped altogether.
                pick(css.substr(stop + 1, block->close - stop - 1), names, inner);
                if (!inner.empty()) {
                    out.append(prelude);
                    out += '{';
                    out += inner;
                    out += '}';
                }
            } else {
                out.append(whole);
            }
            continue;
        }
        if (block->nested || any_can_match(prelude, names)) out.append(whole);
    }
}

// An attribute value as innerHTML writes it, with the references it writes resolved.
std::string attribute_text(std::string_view value) {
    static constexpr std::pair<std::string_view, std::string_view> kReferences[] = {
        {"&amp;", "&"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\xC2\xA0"}, {"&#39;", "'"}};
    std::string out;
    for (std::size_t i = 0; i < value.size();) {
        bool replaced = false;
        if (value[i] == '&') {
            // One pass, and the replacement isn't read again, so "&amp;lt;" becomes "&lt;" and not
            // "<". An "&" that starts none of these is copied as it stands.
            for (auto [reference, text] : kReferences) {
                if (value.substr(i, reference.size()) == reference) {
                    out += text;
                    i += reference.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += value[i++];
    }
    return out;
}

// References are resolved before the split. A no-break space isn't a separator for is_space, so it
// stays inside its class name.
void add_classes(std::string_view value, std::set<std::string>& classes) {
    std::string text = attribute_text(value);
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t start = 0;
        while (start < rest.size() && is_space(rest[start])) ++start;
        std::size_t end = start;
        while (end < rest.size() && !is_space(rest[end])) ++end;
        if (end > start) classes.emplace(rest.substr(start, end - start));
        // `end` is above zero for any non-empty rest, even one of spaces alone, so the loop always
        // advances.
        rest.remove_prefix(end);
    }
}

}  // namespace

FrameNames frame_names(const std::vector<std::pair<std::string, std::string>>& html_attributes,
                       std::string_view root_markup) {
    FrameNames names{{"html", "body", "div"}, {"root"}, {}};
    for (const auto& [name, value] : html_attributes)
        if (name == "class") add_classes(value, names.classes);
    const std::string_view markup = root_markup;
    for (std::size_t i = 0; i < markup.size();) {
        // Must come before the tag test, so that tags written inside a comment add no names.
        if (markup.substr(i, 4) == "<!--") {
            std::size_t end = markup.find("-->", i + 4);
            i = end == npos ? markup.size() : end + 3;
            continue;
        }
        // Only "<" followed by a letter opens a tag; "</p>" and a lone "<" are passed over one
        // byte at a time.
        if (markup[i] != '<' || i + 1 >= markup.size() || !std::isalpha(static_cast<unsigned char>(markup[i + 1]))) {
            ++i;
            continue;
        }
        ++i;
        std::size_t type_start = i;
        while (i < markup.size() && !is_space(markup[i]) && markup[i] != '>' && markup[i] != '/') ++i;
        names.types.insert(ascii_lower(markup.substr(type_start, i - type_start)));
        while (i < markup.size() && markup[i] != '>') {
            if (is_space(markup[i]) || markup[i] == '/') {
                ++i;
                continue;
            }
            std::size_t attribute_start = i;
            while (i < markup.size() && !is_space(markup[i]) && markup[i] != '=' && markup[i] != '>' &&
                   markup[i] != '/')
                ++i;
            std::string attribute = ascii_lower(markup.substr(attribute_start, i - attribute_start));
            // An attribute without a value; the loop goes on from the delimiter that ended its
            // name.
            if (i >= markup.size() || markup[i] != '=') continue;
            ++i;
            std::string_view value;
            // A quoted value is taken up to its own quote, so a ">" inside it doesn't end the tag.
            // With no closing quote it takes the rest of the markup, and the clamp keeps `i` in
            // range.
            if (i < markup.size() && (markup[i] == '"' || markup[i] == '\'')) {
                std::size_t close = markup.find(markup[i], i + 1);
                if (close == npos) close = markup.size();
                value = markup.substr(i + 1, close - i - 1);
                i = std::min(close + 1, markup.size());
            } else {
                std::size_t value_start = i;
                while (i < markup.size() && !is_space(markup[i]) && markup[i] != '>') ++i;
                value = markup.substr(value_start, i - value_start);
            }
            if (attribute == "class") add_classes(value, names.classes);
            if (attribute == "id") names.ids.insert(attribute_text(value));
        }
    }
    return names;
}

std::string frame_rules(std::string_view css, const FrameNames& names) {
    std::string out;
    pick(css, names, out);
    return out;
}

}  // namespace brindlex::store
