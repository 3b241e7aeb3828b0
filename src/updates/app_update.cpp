// Check, download, verification and installation of an application update. The new folder
// is unpacked and the old one is kept aside in fresh folders next to the installed one, so
// both renames stay on one file system; a failure at any step leaves the installed folder as
// it was.
#include "updates/app_update.h"

#include <curl/curl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "config/app_config.h"
#include "updates/bundle_archive.h"
#include "updates/folder_swap.h"
#include "updates/https_get.h"
#include "updates/manifest.h"
#include "updates/minisign.h"

namespace brindlex {
namespace {

namespace fs = std::filesystem;

// A fresh folder of ours, removed with everything in it unless kept.
class TempFolder {
  public:
    static Result<TempFolder> create_in(const fs::path& parent, const std::string& prefix) {
        std::string pattern = (parent / (prefix + "XXXXXX")).string();
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable,
        // null-terminated copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) return fail("Failed to move the new app into place");
        return TempFolder(buffer.data());
    }
    // The source is emptied explicitly, because a moved-from string has no promised value and its
    // destructor would otherwise delete the folder now owned here.
    TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempFolder& operator=(TempFolder&&) = delete;
    ~TempFolder() {
        // An empty path means there is nothing to remove: the folder was moved to another object
        // or kept.
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    void keep() { path_.clear(); }

  private:
    explicit TempFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

bool is_https(const std::string& url) {
    CURLU* parsed = curl_url();
    bool ok = false;
    // With no flags set, libcurl refuses a URL that lacks a scheme, so "example.org/x" fails here
    // instead of having one guessed.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) ok = std::string(scheme) == "https";
        curl_free(scheme);
    }
    curl_url_cleanup(parsed);
    return ok;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again: "a" to "aa" ends. The searched text must not be empty, or the
    // loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

Result<std::optional<Release>> check(const UpdateSettings& settings) {
    if (!is_https(settings.endpoint))
        return fail("The configured updater endpoint must use a secure protocol like `https`.");
    auto running = parse_semver(settings.running_version);
    if (!running) return fail("the running version " + settings.running_version + " is not a semantic version");
    auto response =
        TRY(https_get(HttpsRequest{replace_all(settings.endpoint, "{{arch}}", kUpdateArch), "application/json",
                                   settings.timeout_seconds, settings.max_manifest_bytes, settings.ca_file}));
    // Status 204 means there is no update. It must be tested before the range below, which would
    // let it through to the manifest reader with no manifest to read.
    if (response.status == 204) return std::optional<Release>{};
    if (response.status < 200 || response.status > 299 || response.too_large) return fail(kInvalidManifest);
    return read_manifest(response.body, *running, kUpdatePlatform);
}

Result<std::string> download(const UpdateSettings& settings, const Release& release) {
    auto response = TRY(https_get(HttpsRequest{release.url, "application/octet-stream", settings.timeout_seconds,
                                               settings.max_download_bytes, settings.ca_file}));
    if (response.status < 200 || response.status > 299)
        return fail("Download request failed with status: " + response.status_text);
    if (response.too_large)
        return fail("The update is larger than the " + std::to_string(settings.max_download_bytes) +
                    " bytes an update may have");
    // The body is a member, not a local variable, so without the move the whole archive would be
    // copied.
    return std::move(response.body);
}

Result<void> verify(const UpdateSettings& settings, const Release& release, const std::string& archive) {
    auto key = TRY(parse_minisign_key(settings.public_key));
    auto signature = TRY(parse_minisign_signature(release.signature));
    // The signature is checked over the complete archive before the version in its trusted comment
    // is consulted. That version ties the archive to the announced release, so a validly signed
    // archive of another version is refused.
    TRY_VOID(verify_minisign(key, signature, archive));
    auto signed_for = signed_version(signature.trusted_comment);
    if (!signed_for) {
        // A signature that names no version passes unless the settings demand one.
        if (!settings.require_signed_version) return {};
        return fail(
            "The update signature does not specify the version it was signed for, which "
            "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
            "`requireSignedVersion`.");
    }
    auto a = parse_semver(*signed_for), b = parse_semver(release.version);
    // Two semantic versions are compared as such. If either does not parse, the texts must match
    // exactly, so "nightly" matches just "nightly".
    bool same = a && b ? same_semver(*a, *b) : *signed_for == release.version;
    if (!same)
        return fail("The update was signed for version " + *signed_for + " but the update endpoint announced version " +
                    release.version +
                    ". The endpoint response may have been tampered with to force installing a different release.");
    return {};
}

// The installed folder must be the application's own folder: replacing whatever folder holds
// the executable (a build folder, /usr/bin) would take everything else in it along.
Result<void> check_install_location(const UpdateSettings& settings) {
    fs::path installed = settings.installed_folder;
    std::error_code ec;
    // A path with a trailing slash has an empty filename and is refused too.
    if (installed.filename() != config::kProductName || !fs::is_directory(installed, ec))
        return fail(std::string(config::kProductName) +
                    " can only update itself when it runs from its own folder named " + config::kProductName +
                    "; this copy runs from " + settings.installed_folder);
    return {};
}

// The unpacked archive's single top-level folder, which must hold the executable.
Result<fs::path> new_application(const fs::path& unpacked, const std::string& executable) {
    std::error_code ec;
    std::vector<fs::path> top;
    for (const auto& entry : fs::directory_iterator(unpacked, ec)) top.push_back(entry.path());
    // The order matters: the count is checked before top[0] is used, and the link test precedes
    // is_directory, which follows links and would accept a link to a folder.
    if (ec || top.size() != 1 || fs::is_symlink(top[0], ec) || !fs::is_directory(top[0], ec))
        return fail("invalid updater binary format");
    fs::path binary = top[0] / executable;
    struct stat info {};
    // lstat does not follow links, so a link under the executable's name is refused. One execute
    // bit is enough: 0755 & 0111 is not zero, while 0644 & 0111 is.
    if (::lstat(binary.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0)
        return fail("binary for the current target not found in the archive");
    return top[0];
}

Result<void> install(const UpdateSettings& settings, const std::string& archive) {
    fs::path installed = settings.installed_folder;
    fs::path parent = installed.parent_path();
    // Both temporary folders live until this function returns, so the new application is still
    // there for the swap. Each early return removes what was unpacked.
    auto unpacked = TRY(TempFolder::create_in(parent, ".brindlex-update-"));
    TRY_VOID(unpack_archive(archive, unpacked.path()));
    auto incoming = TRY(new_application(unpacked.path(), settings.executable_name));

    auto aside = TRY(TempFolder::create_in(parent, ".brindlex-previous-"));
    // The backup is a name inside the fresh folder, not the folder itself, so nothing exists there
    // before the swap.
    std::string backup = (fs::path(aside.path()) / "current_app").string();
    auto swapped = swap_in_folder(installed.string(), incoming.string(), backup);
    std::error_code ec;
    // After a failed swap, a backup that still exists was not put back, and the destructor of
    // aside would delete it. symlink_status looks at the entry itself, without following a link.
    // After a successful swap the old application is removed along with aside.
    if (!swapped.ok() && fs::exists(fs::symlink_status(backup, ec))) aside.keep();  // the user's only copy
    return swapped;
}

}  // namespace

Result<std::optional<std::string>> app_update(const UpdateSettings& settings,
                                              const std::optional<std::string>& wanted) {
    // The server is asked again on the installing call as well, so the confirmed version is
    // compared with what is offered now. A caller first passes nothing, gets for example "1.4.0",
    // and passes that text back to install it.
    auto release = TRY(check(settings));
    if (!release) return std::optional<std::string>{};
    if (!wanted) return std::optional<std::string>{release->version};
    // This compares plain text, so the caller must hand back the version exactly as it was
    // returned.
    if (release->version != *wanted) return fail("Release changed. Check again.");

    // The location check comes first so that a copy that cannot be replaced fails before the
    // download. Verification must stay ahead of install, which unpacks the archive to disk; until
    // then it is held in memory.
    TRY_VOID(check_install_location(settings));
    auto archive = TRY(download(settings, *release));
    TRY_VOID(verify(settings, *release, archive));
    TRY_VOID(install(settings, archive));
    return std::optional<std::string>{release->version};
}

}  // namespace brindlex
