// Reading and checking the release list. nlohmann keeps the last of two equal keys without a
// word, so the parse watches every object's keys itself.
#include "ee/install/releases.h"

#include <nlohmann/json.hpp>

#include <set>

#include "config/build_settings.h"

#ifdef BRINDLEX_TEST_BUILD
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/os_error.h"
#endif

namespace brindlex::ee {
namespace {

using nlohmann::json;

// Turns the release list's JSON text into a ReleaseManifest and decides whether a single entry may
// be used. Parsing checks only structure: keys, value types and doubled names. The values
// themselves are judged later by validate_release, which answers the cache file name, so an entry
// with zero bytes or an unknown host still parses. Structural errors carry a specific message,
// while a refused entry gets one fixed text.
constexpr std::string_view kInvalidRelease = "Invalid built-in tool release.";

// The reader's own words without nlohmann's "[json.exception...] " prefix.
std::string reader_message(const std::exception& e) {
    std::string what = e.what();
    if (auto pos = what.find("] "); what.rfind("[json.exception", 0) == 0 && pos != std::string::npos)
        what = what.substr(pos + 2);
    return what;
}

std::string type_name(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case json::value_t::string:
            return "string " + value.dump();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case json::value_t::array:
            return "sequence";
        default:
            return "map";
    }
}

// The caller must pass an object. A key that is present but null counts as a wrong type, not as a
// missing field.
Result<std::string> text_field(const json& release, const char* key) {
    auto it = release.find(key);
    if (it == release.end()) return fail(std::string("missing field `") + key + "`");
    if (!it->is_string()) return fail("invalid type: " + type_name(*it) + ", expected a string");
    return it->get<std::string>();
}

Result<Release> release_of(const json& value) {
    if (!value.is_object()) return fail("invalid type: " + type_name(value) + ", expected struct Release");
    Release release;
    release.url = TRY(text_field(value, "url"));
    release.sha256 = TRY(text_field(value, "sha256"));
    auto bytes = value.find("bytes");
    if (bytes == value.end()) return fail("missing field `bytes`");
    // nlohmann stores 5 as unsigned and -5 as signed, so the first passes and the second fails.
    // 5.0 is a float and is refused, as is an integer too large for 64 bits, which the parser also
    // turns into a float.
    if (!bytes->is_number_unsigned() && !(bytes->is_number_integer() && bytes->get<std::int64_t>() >= 0))
        return fail("invalid type: " + type_name(*bytes) + ", expected u64");
    release.bytes = bytes->get<std::uint64_t>();
    return release;
}

bool lower_hex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool file_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
    // One set of keys per object being read; a key met twice in one object ends the read.
    std::vector<std::set<std::string>> open_objects;
    std::string doubled;
    json root;
    try {
        root = json::parse(text, [&](int, json::parse_event_t event, json& parsed) {
            switch (event) {
                case json::parse_event_t::object_start:
                    open_objects.emplace_back();
                    break;
                case json::parse_event_t::object_end:
                    if (!open_objects.empty()) open_objects.pop_back();
                    break;
                case json::parse_event_t::key:
                    // insert reports false for a key already in the set. Only the first doubled
                    // key is remembered.
                    if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
                        doubled.empty())
                        doubled = parsed.get<std::string>();
                    break;
                default:
                    break;
            }
            // Returning true keeps the value and lets the parse go on, so a syntax error further
            // along is reported in place of the doubled key.
            return true;
        });
    } catch (const std::exception& e) {
        return fail(reader_message(e));
    }
    if (!doubled.empty()) return fail("duplicate field `" + doubled + "`");
    if (!root.is_object()) return fail("invalid type: " + type_name(root) + ", expected a map");
    ReleaseManifest manifest;
    // One malformed release fails the whole list. emplace cannot meet an existing key, since
    // doubled ones were refused above.
    for (const auto& [key, value] : root.items()) manifest.emplace(key, TRY(release_of(value)));
    return manifest;
}

Result<std::string> validate_release(const Release& release, const std::vector<std::string>& url_prefixes) {
    // Digests are compared in lower case, so an upper-case one is refused here rather than
    // after the whole download.
    if (release.bytes == 0 || release.sha256.size() != 64 || !lower_hex(release.sha256))
        return fail(std::string(kInvalidRelease));
    bool known_host = false;
    // rfind with position 0 tests only the start of the address. An empty prefix would match any
    // address, so it is skipped.
    for (const auto& prefix : url_prefixes)
        if (!prefix.empty() && release.url.rfind(prefix, 0) == 0) known_host = true;
    if (!known_host) return fail(std::string(kInvalidRelease));
    std::string name = release.url.substr(release.url.rfind('/') + 1);
    // The installer joins this name to the cache folder. Refusing a leading dot rules out "." and
    // ".." as well as hidden files.
    if (name.empty() || name.front() == '.') return fail(std::string(kInvalidRelease));
    // Characters such as "?", "#" and "%" fail here, so an address with a query or an escaped name
    // is refused, not shortened.
    for (char c : name)
        if (!file_name_char(c)) return fail(std::string(kInvalidRelease));
    return name;
}

Result<std::string> built_in_release_list() {
#ifdef BRINDLEX_TEST_BUILD
    // Tests name a release list of their own; release builds read only the compiled-in one.
    if (const char* file = std::getenv("BRINDLEX_TEST_EE_RELEASES")) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return os_error(errno);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
#endif
    // The text is returned unparsed; errors in it surface in parse_release_manifest.
    return std::string(config::build::kEeReleases);
}

}  // namespace brindlex::ee
