// Downloads go straight to disk through curl while this thread watches the partial file: it
// reports the bytes so far and ends curl once the file grows past the release's size (curl's
// --max-filesize only checks a Content-Length, so a server that sends none is stopped here).
#include "ee/install/download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "util/encoding.h"
#include "util/fd.h"
#include "util/os_error.h"

namespace brindlex::ee {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kDigestBlock = 1 << 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// The partial file is looked at more often than progress is sent, so an oversized download or a
// stop is met within this time.
constexpr auto kWatchInterval = std::chrono::milliseconds(25);
// Longer than the 2700 seconds curl_arguments sets with --max-time, so curl ends a single stalled
// transfer itself before this limit ends curl.
constexpr unsigned kCurlLimitSeconds = 3000;

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// A missing file counts as 0 bytes, which is the normal state until curl has created the partial
// file.
std::uint64_t size_of(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::string checksum_mismatch(const std::string& name) {
    return "Checksum mismatch for " + name + ". Installation stopped.";
}

// Runs curl on a thread bound to this call and watches the partial file until it ends.
Result<void> download_with_progress(const SetupContext& context, const Release& release, const std::string& part,
                                    const std::string& staging, const std::string& name) {
    // curl ends when the run is stopped or the file grows too large: both set this flag.
    std::atomic<bool> end_download{false};
    // The caller's context with end_download in place of its cancel flag, so this function can end
    // curl without the run looking stopped to the caller.
    SetupContext curl_context{context.settings, {}, end_download, context.progress, context.allow_brew, context.tool};
    std::vector<std::string> args = curl_arguments(release, part, context.settings.ca_file);

    // The task refers to locals of this function, so the thread has to be joined before they go
    // out of scope.
    std::packaged_task<Result<std::string>()> task(
        [&] { return run_install_step(curl_context, "/usr/bin/curl", args, staging, kCurlLimitSeconds); });
    auto finished = task.get_future();
    std::thread download;
    try {
        download = std::thread(std::move(task));
    } catch (const std::exception&) {
        // No thread was started here, so there is nothing to join.
        return fail("Download interrupted.");
    }

    bool overran = false;
    auto next_report = Clock::now();
    // Setting end_download does not leave the loop; it goes on until the step has returned and the
    // future is ready.
    while (finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        std::uint64_t bytes = size_of(part);
        // A file of exactly release.bytes is allowed. Growth after the last look is still caught
        // by the size test in file_matches_release.
        if (bytes > release.bytes && !overran) {
            overran = true;
            end_download.store(true, std::memory_order_release);
        }
        // curl_context does not see the caller's cancel flag, so a stop reaches curl only by being
        // passed on here.
        if (context.cancel.load(std::memory_order_acquire)) end_download.store(true, std::memory_order_release);
        // The first report is due at once. Later ones are due at fixed steps from the first, so a
        // late pass does not shift the rhythm, and none is sent once the download is being ended.
        if (Clock::now() >= next_report && !end_download.load(std::memory_order_relaxed)) {
            if (context.progress) context.progress(InstallProgress{"Downloading", bytes, release.bytes, context.tool});
            next_report += kProgressInterval;
        }
        // Returns early when curl finishes, so a short download does not wait out the interval.
        finished.wait_for(kWatchInterval);
    }
    download.join();

    Result<std::string> outcome = [&]() -> Result<std::string> {
        try {
            // get rethrows whatever the task threw on its thread; it becomes an ordinary failure
            // here.
            return finished.get();
        } catch (const std::exception&) {
            return fail("Download interrupted.");
        }
    }();
    // Tested before the outcome, because curl was ended on purpose and its own failure would hide
    // the real reason.
    if (overran) return fail(checksum_mismatch(name));
    if (!outcome) {
        // Looks at the caller's flag, not end_download, so only a requested stop is reported as
        // one.
        if (context.cancel.load(std::memory_order_acquire)) return fail(std::string(kSetupStopped));
        return std::move(outcome).error();
    }
    return {};
}

}  // namespace

std::vector<std::string> curl_arguments(const Release& release, const std::string& part,
                                        const std::optional<std::string>& ca_file) {
    // curl honours -q only as the first argument; it keeps a user's curlrc from changing the
    // download. --fail turns an HTTP error into a failed run instead of a saved error page, and
    // --proto-redir holds the redirects that --location follows to https.
    std::vector<std::string> args = {"-q",
                                     "--fail",
                                     "--silent",
                                     "--show-error",
                                     "--location",
                                     "--proto",
                                     "=https",
                                     "--proto-redir",
                                     "=https",
                                     "--connect-timeout",
                                     "20",
                                     "--max-time",
                                     "2700",
                                     "--retry",
                                     "2",
                                     "--max-filesize",
                                     std::to_string(release.bytes)};
    if (ca_file) {
        args.push_back("--cacert");
        args.push_back(*ca_file);
    }
    args.insert(args.end(), {"--output", part, release.url});
    return args;
}

Result<std::string> sha256_of_file(const std::string& path, const std::atomic<bool>& cancel) {
    // With O_NOFOLLOW a link at the path is an error, not a digest of its target.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return os_error(errno);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        return fail("SHA-256 is not available.");
    std::vector<unsigned char> block(kDigestBlock);
    for (;;) {
        if (cancel.load(std::memory_order_acquire)) return fail(std::string(kSetupStopped));
        ssize_t n = ::read(fd.get(), block.data(), block.size());
        if (n < 0) {
            // An interrupted read is tried again from the top of the loop, where the cancel flag
            // is looked at first.
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        EVP_DigestUpdate(digest.get(), block.data(), static_cast<std::size_t>(n));
    }
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), sum, &length);
    return hex_lower(sum, length);
}

Result<bool> file_matches_release(const std::string& path, const Release& release, const std::atomic<bool>& cancel) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // A missing file is the plain answer false, which leads to a download; other errors end
        // the installation step.
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return os_error(errno);
    }
    if (!S_ISREG(info.st_mode)) return false;
    // The size is compared first, so a partial copy is rejected without reading it through.
    if (static_cast<std::uint64_t>(info.st_size) != release.bytes) return false;
    // The comparison is exact and the computed digest is lower-case hex, so the release's digest
    // has to be written that way too.
    return TRY(sha256_of_file(path, cancel)) == release.sha256;
}

Result<std::string> verify_cached_download(const SetupContext& context, const std::string& key) {
    auto found = context.manifest.find(key);
    if (found == context.manifest.end()) return fail("Missing tool release.");
    const Release& release = found->second;
    std::string name = TRY(validate_release(release, context.settings.url_prefixes));
    std::string cached = context.settings.cache_folder + "/" + name;

    TRY_VOID(check_setup_stopped(context));
    context.report("Checking download");
    if (TRY(file_matches_release(cached, release, context.cancel))) return cached;

    struct stat info {};
    if (::lstat(cached.c_str(), &info) == 0) {
        // A link is refused, not removed; only a regular file that failed the check is deleted to
        // make room for a new copy.
        if (S_ISLNK(info.st_mode)) return fail("The download cache contains a linked file.");
        // A partial or damaged copy.
        if (S_ISREG(info.st_mode) && ::unlink(cached.c_str()) != 0) return os_error(errno);
    }

    // The staging folder is made within the cache folder, and part lies inside it, so staging has
    // to live until the file has been moved.
    StagingDir staging = TRY(StagingDir::make(context.settings.cache_folder));
    std::string part = staging.path() + "/" + name;
    TRY_VOID(download_with_progress(context, release, part, staging.path(), name));

    context.report("Verifying download");
    // The digest is checked before the move, so a bad download does not get the cache's file name.
    if (!TRY(file_matches_release(part, release, context.cancel))) return fail(checksum_mismatch(name));
    TRY_VOID(move_into_place(part, cached));
    return cached;
}

}  // namespace brindlex::ee
