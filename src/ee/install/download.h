// Fetching a release into the download cache: the cached copy when it is complete and correct,
// otherwise a download through /usr/bin/curl into a staging folder, checked and moved in.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "ee/install/releases.h"
#include "ee/install/setup.h"
#include "lib/result.h"

namespace brindlex::ee {

// The path of the release's verified file in the cache ("Checking download", "Downloading",
// "Verifying download" on the way).
Result<std::string> verify_cached_download(const SetupContext& context, const std::string& key);

// Whether the file (no link, regular) has the release's size and digest. The digest is read in
// blocks of at most 1 MiB, the cancel flag looked at before each.
Result<bool> file_matches_release(const std::string& path, const Release& release, const std::atomic<bool>& cancel);

// The lower-case SHA-256 of a file's contents, read in blocks of at most 1 MiB; a set cancel
// flag ends it with "Setup stopped.".
Result<std::string> sha256_of_file(const std::string& path, const std::atomic<bool>& cancel);

// curl's arguments for one download into `part`.
std::vector<std::string> curl_arguments(const Release& release, const std::string& part,
                                        const std::optional<std::string>& ca_file);

}  // namespace brindlex::ee
