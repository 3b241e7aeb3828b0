// The account session token of the sign-in client, kept in the secret store under the
// bundle identifier's ".session" service and the account "current". The token is opaque text.
#pragma once

#include <optional>
#include <string>

#include "lib/result.h"

namespace brindlex {

// "Could not access the Brindlex session in <the platform's secret store>."
std::string session_failure_text();

// `save` absent: read (null when none, or when the stored bytes are not UTF-8); non-empty:
// store it; empty: remove. Only the window "main" may ask ("Unavailable").
Result<std::optional<std::string>> account_session(const std::string& window, const std::optional<std::string>& save);

}  // namespace brindlex
