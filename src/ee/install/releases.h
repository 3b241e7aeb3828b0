// The release list of the electrical tools' downloads: which files may be fetched, from where,
// and the exact size and SHA-256 digest each must have.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace brindlex::ee {

// One downloadable file.
struct Release {
    std::string url;     // HTTPS address
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::uint64_t bytes = 0;
};

using ReleaseManifest = std::map<std::string, Release>;

// The release list as JSON text: an object of release key to {url, sha256, bytes}. A missing or
// doubled key (at either level) or a value of the wrong type fails with the reader's message;
// unknown keys of a release are ignored.
Result<ReleaseManifest> parse_release_manifest(std::string_view text);

// The file name a release is cached under (the text after the last "/" of its address), once
// its size, digest, address and name pass the checks; otherwise "Invalid built-in tool release.".
// The address must begin with one of the prefixes (scheme, host and "/").
Result<std::string> validate_release(const Release& release, const std::vector<std::string>& url_prefixes);

// The hosts a release may come from: the code host's release downloads and the Python package
// index's file host.
inline const std::vector<std::string> kReleaseUrlPrefixes = {"https://github.com/", "https://files.pythonhosted.org/"};

// The release list compiled into this build (a test build may be pointed at a file instead).
Result<std::string> built_in_release_list();

}  // namespace brindlex::ee
