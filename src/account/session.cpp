// account_session over the platform's secret store. The store's own reason for a failure
// stays out of the reply: the interface shows one sentence.
#include "account/session.h"

#include "config/app_config.h"
#include "platform/secrets.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

platform::secrets::Key session_key() { return {std::string(config::kBundleIdentifier) + ".session", "current"}; }

}  // namespace

std::string session_failure_text() {
    return std::string("Could not access the Brindlex session in ") + platform::secrets::store_name() + ".";
}

Result<std::optional<std::string>> account_session(const std::string& window, const std::optional<std::string>& save) {
    if (window != "main") return fail("Unavailable");
    auto key = session_key();
    if (!save) {
        auto token = platform::secrets::read(key);
        if (!token.ok()) return fail(session_failure_text());
        if (*token && !is_valid_utf8(**token)) return std::optional<std::string>{};
        return std::move(token).value();
    }
    auto done = save->empty() ? platform::secrets::remove(key) : platform::secrets::store(key, *save);
    if (!done.ok()) return fail(session_failure_text());
    return std::optional<std::string>{};
}

}  // namespace brindlex
