// Reading latest.json. A document that is not a manifest at all gets one text; a manifest
// that offers an update but lacks what is needed to fetch it says what is missing.
#include "updates/manifest.h"

#include <nlohmann/json.hpp>

namespace brindlex {
namespace {

bool optional_text(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    return it == doc.end() || it->is_null() || it->is_string();
}

// A field of an archive entry: the text, or the "not set" failure.
Result<std::string> field(const nlohmann::json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        return fail(std::string("the `") + key + "` field was not set on the updater response");
    return it->get<std::string>();
}

}  // namespace

Result<std::optional<Release>> read_manifest(std::string_view body, const SemVer& running,
                                             std::string_view platform_key) {
    auto doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return fail(kInvalidManifest);
    auto version = doc.find("version");
    if (version == doc.end() || !version->is_string()) return fail(kInvalidManifest);
    auto offered = parse_semver(version->get<std::string>());
    if (!offered || !optional_text(doc, "notes") || !optional_text(doc, "pub_date")) return fail(kInvalidManifest);
    auto platforms = doc.find("platforms");
    if (platforms != doc.end() && !platforms->is_object()) return fail(kInvalidManifest);

    if (compare_semver(*offered, running) <= 0) return std::optional<Release>{};

    const nlohmann::json* entry = &doc;
    if (platforms != doc.end()) {
        auto it = platforms->find(std::string(platform_key));
        if (it == platforms->end() || !it->is_object())
            return fail("the platform `" + std::string(platform_key) +
                        "` was not found in the response `platforms` object");
        entry = &*it;
    }
    Release release;
    release.version = version->get<std::string>();
    release.url = TRY(field(*entry, "url"));
    release.signature = TRY(field(*entry, "signature"));
    return std::optional<Release>{std::move(release)};
}

}  // namespace brindlex
