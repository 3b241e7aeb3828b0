// Decoding of command request bodies; the wire forms are described in docs/ipc.md.
#include "platform/shell/command_body.h"

#include <algorithm>
#include <cctype>

#include "util/utf8.h"

namespace brindlex {
namespace {

// The size test comes first because std::equal reads as many characters from `b` as `a` has. The
// casts matter as well: tolower is undefined for a negative char.
bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

Error body_failure(std::string_view command, std::string_view reason) {
    return fail("invalid args for command `" + std::string(command) + "`: " + std::string(reason));
}

Error text_failure(std::string_view command, std::string_view key, std::string_view reason) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                "`: " + std::string(reason));
}

// Empty text counts as no arguments and gives {}. Parsing runs with exceptions off, so bad input
// shows up as a discarded value. Any valid JSON passes, even an array; a caller that needs an
// object must check.
Result<nlohmann::json> parse_arguments(std::string_view command, std::string_view text) {
    if (text.empty()) return nlohmann::json::object();
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return body_failure(command, "the arguments are not JSON");
    return parsed;
}

// With key "text", a body of {"id":1}, the separator and then hello becomes
// {"id":1,"text":"hello"}. Only the first separator splits, so later ones remain part of the text.
Result<std::variant<nlohmann::json, Bytes>> decode_args_text(std::string_view command,
                                                             const std::optional<std::string>& key, std::string body) {
    if (!key || key->empty()) return body_failure(command, "the content type names no key for the text");
    std::size_t separator = body.find(kArgsTextSeparator);
    if (separator == std::string::npos) return body_failure(command, "the arguments have no text part");
    // The view points into `body`, so parsing has to finish before the erase below shifts the
    // bytes.
    auto arguments = TRY(parse_arguments(command, std::string_view(body).substr(0, separator)));
    if (!arguments.is_object()) return body_failure(command, "the arguments are not a JSON object");
    if (arguments.contains(*key)) return text_failure(command, *key, "given both in the arguments and as the text");
    // The text moves into the payload: one shift of its bytes, no copy of it.
    body.erase(0, separator + 1);
    // The JSON library stores strings unchecked and by default throws only when such a value is
    // dumped, so bad bytes are turned away here.
    if (!is_valid_utf8(body)) return text_failure(command, *key, "the text is not valid UTF-8");
    arguments[*key] = std::move(body);
    return std::variant<nlohmann::json, Bytes>{std::move(arguments)};
}

}  // namespace

Result<std::variant<nlohmann::json, Bytes>> decode_command_body(std::string_view command, const BodyType& type,
                                                                std::string body) {
    if (same_letters(type.media_type, "application/octet-stream"))
        return std::variant<nlohmann::json, Bytes>{Bytes{std::vector<std::uint8_t>(body.begin(), body.end())}};
    // Plain text without a key falls through to the JSON parse below, while kArgsTextType without
    // one is an error raised in decode_args_text.
    if (same_letters(type.media_type, kArgsTextType) || (same_letters(type.media_type, kPlainTextType) && type.key))
        return decode_args_text(command, type.key, std::move(body));
    auto arguments = TRY(parse_arguments(command, body));
    return std::variant<nlohmann::json, Bytes>{std::move(arguments)};
}

}  // namespace brindlex
