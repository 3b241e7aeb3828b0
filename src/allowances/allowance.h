// Allowance offers: a key that stands for one permission request in one working folder with one
// set of agent settings, so the interface can answer the same request again by itself once the
// user has chosen "Allow & remember".
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/request/turn_request.h"

namespace brindlex {

inline constexpr const char* kAllowanceMember = "brindlexAllowance";
inline constexpr std::size_t kAllowanceLabelMaxBytes = 240;

// The line with `brindlexAllowance` set to the offer, or to null when none applies. Never fails.
nlohmann::json offer_allowance(const TurnRequest& run, nlohmann::json line);

// Not blank, at most 240 bytes, no control or bidirectional-control characters, and none of the
// words that mark secrets, in any letter case.
bool allowance_label_ok(std::string_view label);

// True when absent or not an array, or an array holding the text "accept".
bool decision_offered(const nlohmann::json* available_decisions);

nlohmann::json allowance_scope_json(const Focus& workspace);

std::array<std::uint8_t, 32> allowance_key_digest(std::string_view key_text);

// The 43-character key of a key array: SHA-256 of its canonical compact JSON text (keys in byte
// order at every depth), in URL-safe Base64 without padding. Nothing when the array holds text
// that is not UTF-8.
std::optional<std::string> allowance_key(const nlohmann::json& key_array);

}  // namespace brindlex
