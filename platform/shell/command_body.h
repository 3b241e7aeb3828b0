// Turns the body of one command request into the call's payload, by its content type: JSON
// arguments, raw bytes, or JSON arguments followed by one text argument sent raw, so a
// multi-megabyte text never goes through escaping on the page or a JSON parser here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "lib/command.h"

namespace brindlex {

// The media types of the raw-text form; the parameter `key` names the member the text fills.
// The interface sends it as text/plain with that parameter, which keeps its request a simple
// cross-origin one (no preflight); text/plain without a key is JSON arguments.
inline constexpr std::string_view kArgsTextType = "application/x-brindlex-args+text";
inline constexpr std::string_view kPlainTextType = "text/plain";
// Ends the JSON part of that form. JSON text never contains a NUL byte, so the first one is it.
inline constexpr char kArgsTextSeparator = '\0';

// The request's Content-Type as the HTTP layer parsed it: the media type without parameters
// (empty when there is none) and the value of its parameter `key`.
struct BodyType {
    std::string media_type;
    std::optional<std::string> key;
};

Result<std::variant<nlohmann::json, Bytes>> decode_command_body(std::string_view command, const BodyType& type,
                                                                std::string body);

}  // namespace brindlex
