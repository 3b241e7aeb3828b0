// The kept first frame: its check, the page it goes into, its file in the cache folder, and the
// entry page served with it.
#include "store/first_frame.h"

#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "lib/embedded_files.h"
#include "platform/app_folders.h"
#include "store/frame_rules.h"
#include "store/store.h"
#include "util/encoding.h"
#include "util/fd_io.h"
#include "util/regular_file.h"
#include "util/utf8.h"

namespace brindlex::store {
namespace {

constexpr int kFileVersion = 1;
// The file holds the frame as a JSON string: room for its escapes and the rest of the file.
constexpr std::size_t kFileLimit = 2 * kFirstFrameMaxBytes + 4096;

// Elements that load or run something of their own; a frame holding one is not served.
constexpr std::string_view kRefusedElements[] = {"script", "iframe", "frame", "object",
                                                 "embed",  "base",   "meta",  "link"};
// The attributes the interface sets on the html element.
constexpr std::string_view kHtmlAttributes[] = {"lang", "class", "style", "data-theme", "data-scheme"};

constexpr std::string_view kRootElement = "<div id=\"root\"></div>";

bool opens_element(std::string_view markup, std::string_view name) {
    for (std::size_t at = markup.find('<'); at != std::string_view::npos; at = markup.find('<', at + 1)) {
        auto rest = markup.substr(at + 1);
        if (rest.substr(0, name.size()) != name) continue;
        // "<link" and "<link/", not "<linked-thing"
        if (rest.size() == name.size()) return true;
        char next = rest[name.size()];
        if (!std::isalnum(static_cast<unsigned char>(next)) && next != '-') return true;
    }
    return false;
}

std::string attribute_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
    auto opened = open_regular_file_nofollow_if_present(path);
    if (!opened.ok() || !*opened) return std::nullopt;
    auto text = read_at_most((*opened)->get(), limit + 1);
    if (!text.ok() || text->size() > limit) return std::nullopt;
    return std::move(*text);
}

std::string kept_file_path() { return platform::app_cache_folder() + "/" + kFirstFrameFile; }

// The text of the stylesheets the built page links, in order; nothing when one is not embedded.
// Its rules could not go into a style element of the page if one closed it.
std::optional<std::string> stylesheets_of(std::string_view built_page) {
    static constexpr std::string_view kLink = "<link rel=\"stylesheet\" crossorigin href=\"";
    std::string css;
    for (auto at = built_page.find(kLink); at != std::string_view::npos; at = built_page.find(kLink, at + 1)) {
        auto start = at + kLink.size();
        auto end = built_page.find('"', start);
        if (end == std::string_view::npos) return std::nullopt;
        auto file = embedded_file(std::string(built_page.substr(start, end - start)));
        if (!file || ascii_lower(file->bytes).find("</style") != std::string::npos) return std::nullopt;
        css += file->bytes;
    }
    return css;
}

// The digest of the page as built: every asset's name is in it with its content hash.
std::optional<std::string> build_digest() {
    auto page = embedded_file("/index.html");
    if (!page) return std::nullopt;
    return sha256_hex(page->bytes);
}

}  // namespace

Result<void> check_first_frame(const FirstFrame& frame) {
    std::size_t size = frame.root.size();
    for (const auto& [name, value] : frame.attributes) size += name.size() + value.size();
    if (size > kFirstFrameMaxBytes) return fail("The first frame is too large to keep");
    for (const auto& [name, value] : frame.attributes) {
        if (std::find(std::begin(kHtmlAttributes), std::end(kHtmlAttributes), name) == std::end(kHtmlAttributes))
            return fail("The first frame has an unexpected attribute " + name);
        if (!is_valid_utf8(value)) return fail("The first frame is not UTF-8");
    }
    if (!is_valid_utf8(frame.root)) return fail("The first frame is not UTF-8");
    std::string markup = ascii_lower(frame.root);
    for (auto element : kRefusedElements)
        if (opens_element(markup, element)) return fail("The first frame holds a " + std::string(element) + " element");
    return {};
}

std::optional<std::string> page_with_frame(std::string_view page, const FirstFrame& frame, std::string_view rules) {
    auto open = page.find("<html");
    if (open == std::string_view::npos) return std::nullopt;
    auto close = page.find('>', open);
    if (close == std::string_view::npos) return std::nullopt;
    auto rules_at = page.find(kFirstFrameRulesElement, close);
    auto root = rules_at == std::string_view::npos ? rules_at : page.find(kRootElement, rules_at);
    if (root == std::string_view::npos) return std::nullopt;
    std::string tag = "<html";
    for (const auto& [name, value] : frame.attributes) tag += " " + name + "=\"" + attribute_value(value) + "\"";
    tag += ">";
    std::size_t rules_end = rules_at + kFirstFrameRulesElement.size() - std::string_view("</style>").size();
    std::string out;
    out.reserve(page.size() + tag.size() + rules.size() + frame.root.size());
    out.append(page.substr(0, open));
    out += tag;
    out.append(page.substr(close + 1, rules_end - close - 1));
    out += rules;
    out.append(page.substr(rules_end, root - rules_end));
    // Inert until the interface has taken the frame over: a click on it would go nowhere.
    out += "<div id=\"root\" inert>";
    out += frame.root;
    out += "</div>";
    out.append(page.substr(root + kRootElement.size()));
    return out;
}

namespace {

// A frame from its JSON parts: attributes as [name, value] pairs, the root's markup. Nothing for
// parts of another shape or a frame that fails the check.
std::optional<FirstFrame> frame_of(const nlohmann::json& attributes, const nlohmann::json& root) {
    if (!attributes.is_array() || !root.is_string()) return std::nullopt;
    FirstFrame frame{{}, root.get<std::string>()};
    for (const auto& pair : attributes) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return std::nullopt;
        frame.attributes.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    if (!check_first_frame(frame).ok()) return std::nullopt;
    return frame;
}

// The frame a start with no state.json draws first, as the build embeds it.
std::optional<FirstFrame> welcome_frame() {
    auto file = embedded_file(kWelcomeFrameKey);
    if (!file) return std::nullopt;
    auto json = nlohmann::json::parse(file->bytes, nullptr, false);
    if (!json.is_object() || !json.contains("attributes") || !json.contains("root")) return std::nullopt;
    return frame_of(json["attributes"], json["root"]);
}

// The frame this start's page is served with, and that page: the welcome frame while there is no
// state.json, else the frame kept under this build for the state.json on disk now.
std::optional<std::pair<FirstFrame, const char*>> frame_for_this_start(std::string_view built_page) {
    auto state = store_read("state.json");
    if (!state.ok()) return std::nullopt;
    if (!*state) {
        auto welcome = welcome_frame();
        if (!welcome) return std::nullopt;
        return std::pair{std::move(*welcome), kWelcomeFramePageKey};
    }
    auto text = read_small_file(kept_file_path(), kFileLimit);
    if (!text) return std::nullopt;
    auto kept = read_first_frame_file(*text);
    if (!kept || kept->build != sha256_hex(built_page) || sha256_hex(**state) != kept->state) return std::nullopt;
    return std::pair{std::move(kept->frame), kFirstFramePageKey};
}

}  // namespace

std::string first_frame_file_text(const KeptFirstFrame& kept) {
    nlohmann::json attributes = nlohmann::json::array();
    for (const auto& [name, value] : kept.frame.attributes) attributes.push_back({name, value});
    nlohmann::json file = {{"version", kFileVersion},
                           {"build", kept.build},
                           {"state", kept.state},
                           {"attributes", attributes},
                           {"root", kept.frame.root}};
    return file.dump();
}

std::optional<KeptFirstFrame> read_first_frame_file(std::string_view text) {
    auto file = nlohmann::json::parse(text, nullptr, false);
    if (!file.is_object() || file.value("version", 0) != kFileVersion) return std::nullopt;
    auto build = file.find("build");
    auto state = file.find("state");
    auto attributes = file.find("attributes");
    auto root = file.find("root");
    if (build == file.end() || !build->is_string() || state == file.end() || !state->is_string() ||
        attributes == file.end() || !attributes->is_array() || root == file.end() || !root->is_string())
        return std::nullopt;
    auto frame = frame_of(*attributes, *root);
    if (!frame) return std::nullopt;
    return KeptFirstFrame{std::move(*frame), build->get<std::string>(), state->get<std::string>()};
}

Result<void> keep_first_frame(const FirstFrame& frame, std::string_view state_text) {
    TRY_VOID(check_first_frame(frame));
    auto build = build_digest();
    if (!build) return fail("This build has no page to keep a first frame for");
    std::string text = first_frame_file_text({frame, *build, sha256_hex(state_text)});
    std::string path = kept_file_path();
    if (read_small_file(path, kFileLimit) == text) return {};
    return replace_file(path, text);
}

std::optional<EntryPage> entry_page_with_kept_frame(std::string_view built_page) {
    auto start = frame_for_this_start(built_page);
    if (!start) return std::nullopt;
    const auto& [frame, key] = *start;
    auto page = embedded_file(key);
    auto css = stylesheets_of(built_page);
    if (!page || !css) return std::nullopt;
    auto body = page_with_frame(page->bytes, frame, frame_rules(*css, frame_names(frame.attributes, frame.root)));
    if (!body) return std::nullopt;
    return EntryPage{key, std::move(*body)};
}

}  // namespace brindlex::store
