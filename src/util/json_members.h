// Reading members of JSON messages from the agents without copying and without throwing: a
// message of the wrong shape reads as absent members, never as a failure of its own.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace brindlex::json_members {

// The member under `key`, nullptr when absent or when `value` is no object (null is a member).
inline const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// A copy of the member, null when absent.
inline nlohmann::json member_or_null(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = member(value, key);
    return found ? *found : nlohmann::json();
}

inline bool text_equals(const nlohmann::json* value, std::string_view text) {
    return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

}  // namespace brindlex::json_members
