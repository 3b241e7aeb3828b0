// libcurl behind https_get.
#include "updates/https_get.h"

#include <fcntl.h>

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "config/app_config.h"

namespace brindlex {
namespace {

// Performs one blocking GET through libcurl and gathers the answer in a Transfer that both
// callbacks share. on_header keeps the reason phrase and on_body collects the body up to the cap,
// both while curl_easy_perform runs. https_get then builds the status text and sorts the outcome:
// an oversized body is a result with a flag, other transfer errors are failures. The two deleters
// free the libcurl handle and header list on every return path.
struct EasyFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Lives on the stack of https_get and is handed to both callbacks as a raw pointer, so it has to
// outlast the transfer.
struct Transfer {
    HttpsResponse response;
    std::uint64_t cap = 0;
    std::string reason;  // from the last status line
};

// libcurl calls this once per received piece. Returning fewer bytes than were offered makes it
// stop with a write error, which https_get recognises by too_large.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    // A body of exactly cap bytes still passes. With the default cap of 0 the first byte is
    // already too much, so callers must set a limit.
    if (transfer->response.body.size() + n > transfer->cap) {
        transfer->response.too_large = true;
        return 0;  // aborts the transfer
    }
    transfer->response.body.append(data, n);
    return n;
}

// Runs for each header line, including those of redirect answers; a later status line overwrites
// the earlier reason, so the final answer's remains.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // "HTTP/1.1 404 Not Found\r\n": the reason is after the second space.
        auto first = line.find(' ');
        // A line without a second space, such as "HTTP/2 200", yields an empty reason instead of
        // an out-of-range substr.
        auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        std::string_view reason = second == std::string_view::npos ? std::string_view() : line.substr(second + 1);
        while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
        transfer->reason = std::string(reason);
    }
    return size * count;
}

// Reason phrases of the codes a download server answers with (HTTP/2 sends none).
const char* canonical_reason(long status) {
    static const std::pair<long, const char*> reasons[] = {
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {410, "Gone"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {200, "OK"},
        {204, "No Content"},
    };
    // An unlisted code gives null, and the caller falls back on the server's own phrase.
    for (auto [code, text] : reasons)
        if (code == status) return text;
    return nullptr;
}

}  // namespace

// An HTTP error status such as 404 is a successful result here, so callers must check status
// before using the body.
Result<HttpsResponse> https_get(const HttpsRequest& request) {
    static std::once_flag global;
    // Global setup must come before the first handle and run once, even when several threads make
    // requests.
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) return fail("could not start an HTTPS request");
    std::string accept = "Accept: " + request.accept;
    std::unique_ptr<curl_slist, ListFree> headers(curl_slist_append(nullptr, accept.c_str()));
    std::string agent = std::string(config::kProductName) + "/" + config::kVersion;
    // Starts empty so that the end of the function can tell whether libcurl wrote a detailed
    // message.
    char error_text[CURL_ERROR_SIZE] = {0};
    Transfer transfer;
    transfer.cap = request.max_body_bytes;

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // libcurl's sockets are inherited by every program started meanwhile unless marked.
    curl_easy_setopt(
        c, CURLOPT_SOCKOPTFUNCTION, +[](void*, curl_socket_t fd, curlsocktype) -> int {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            return CURL_SOCKOPT_OK;
        });
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, request.timeout_seconds);
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    // Refuses early when the server announces a larger size; on_body enforces the cap when no
    // length is announced.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());

    CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    const char* reason = canonical_reason(transfer.response.status);
    transfer.response.status_text = std::to_string(transfer.response.status);
    // The table's phrase wins over the server's; with neither, the text is the bare number, such
    // as "299".
    if (reason || !transfer.reason.empty())
        transfer.response.status_text += " " + (reason ? std::string(reason) : transfer.reason);
    if (code == CURLE_FILESIZE_EXCEEDED) transfer.response.too_large = true;
    // Must be tested before the general error check, because stopping in on_body also leaves an
    // error in code. The partial body is dropped so that it can't be taken for a whole one.
    if (transfer.response.too_large) {
        transfer.response.body.clear();
        return std::move(transfer.response);
    }
    if (code != CURLE_OK) return fail(error_text[0] ? error_text : curl_easy_strerror(code));
    return std::move(transfer.response);
}

}  // namespace brindlex
