// One HTTPS GET for the updater: HTTPS only (redirects too), one time limit for the whole
// exchange, and a cap on the body so a server cannot make us hold more than we expect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/result.h"

namespace brindlex {

struct HttpsRequest {
    std::string url;
    std::string accept;
    long timeout_seconds = 120;
    std::uint64_t max_body_bytes = 0;
    std::optional<std::string> ca_file;
};

struct HttpsResponse {
    long status = 0;
    std::string status_text;  // "404 Not Found"
    std::string body;
    bool too_large = false;  // the body passed max_body_bytes; `body` is incomplete
};

// Fails only when no complete answer came (the client's own error text).
Result<HttpsResponse> https_get(const HttpsRequest& request);

}  // namespace brindlex
