// The command bridge's vocabulary: one call from the interface, its decoded arguments, its one
// reply, and the table every module registers its commands into. The dispatcher (dispatch.h)
// routes calls through the table; modules only see these types.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/result.h"

namespace brindlex {

struct Bytes {
    std::vector<std::uint8_t> data;
};

// A success reply already written as JSON text (objects keep whatever member order the body
// chose: records their declared order, generic maps byte order of the keys).
struct JsonText {
    std::string text;
};

// A success reply that is one JSON string value, kept as its UTF-8 text: the bridge sends it
// unescaped, so a long text costs neither escaping here nor a second parse on the page.
struct RawString {
    std::string text;
};

using CommandValue = std::variant<JsonText, Bytes, RawString>;
using CommandResult = Result<CommandValue>;

struct CommandCall {
    std::string name;
    std::variant<nlohmann::json, Bytes> payload;  // a JSON object, or raw bytes
    std::string window;                           // label of the calling window ("main")
};

// Writes a JSON value (nlohmann::json or ordered_json) as a success reply; a value the writer
// refuses (invalid UTF-8 text) becomes a failure carrying the writer's message.
template <typename J>
CommandResult json_reply(const J& value) {
    try {
        return CommandValue{JsonText{value.dump()}};
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
inline CommandResult null_reply() { return CommandValue{JsonText{"null"}}; }
inline CommandResult bytes_reply(std::vector<std::uint8_t> data) { return CommandValue{Bytes{std::move(data)}}; }
// The text must be valid UTF-8.
inline CommandResult raw_string_reply(std::string text) { return CommandValue{RawString{std::move(text)}}; }

// Decodes the arguments a command declares, with the dispatcher's failure texts:
// "invalid args `KEY` for command `NAME`: REASON".
class Args {
  public:
    explicit Args(const CommandCall& call) : call_(call) {}

    // A required member: missing, null for a non-optional type, or the wrong type fails.
    template <typename T>
    Result<T> required(std::string_view key) const {
        auto member = find(key);
        if (!member.ok()) return std::move(member).error();
        if (!*member) return missing(key);
        return convert<T>(key, **member);
    }

    // An optional member: absent or null decodes as nullopt.
    template <typename T>
    Result<std::optional<T>> optional(std::string_view key) const {
        auto member = find(key);
        if (!member.ok()) return std::move(member).error();
        if (!*member || (*member)->is_null()) return std::optional<T>{};
        auto value = convert<T>(key, **member);
        if (!value.ok()) return std::move(value).error();
        return std::optional<T>{std::move(value).value()};
    }

    // Any JSON value under the key (required; null is a value).
    Result<nlohmann::json> value(std::string_view key) const {
        auto member = find(key);
        if (!member.ok()) return std::move(member).error();
        if (!*member) return missing(key);
        return **member;
    }

    const CommandCall& call() const { return call_; }
    Error invalid(std::string_view key, std::string_view reason) const;

  private:
    // The member under `key`, nullptr when absent; fails for a byte payload.
    Result<const nlohmann::json*> find(std::string_view key) const;
    Error missing(std::string_view key) const;
    static std::string type_mismatch(const nlohmann::json& got, std::string_view expected);

    template <typename T>
    Result<T> convert(std::string_view key, const nlohmann::json& j) const;

    const CommandCall& call_;
};

// Type checks with serde-like reasons ("invalid type: integer `5`, expected a string").
namespace args_detail {
template <typename T>
struct Expect {
    static constexpr const char* name = nullptr;
};
template <>
struct Expect<std::string> {
    static constexpr const char* name = "a string";
};
template <>
struct Expect<bool> {
    static constexpr const char* name = "a boolean";
};
template <>
struct Expect<std::int64_t> {
    static constexpr const char* name = "i64";
};
template <>
struct Expect<std::int32_t> {
    static constexpr const char* name = "i32";
};
template <>
struct Expect<std::uint32_t> {
    static constexpr const char* name = "u32";
};
template <>
struct Expect<std::uint16_t> {
    static constexpr const char* name = "u16";
};
template <>
struct Expect<std::uint64_t> {
    static constexpr const char* name = "u64";
};
template <>
struct Expect<double> {
    static constexpr const char* name = "f64";
};
bool matches(const nlohmann::json& j, std::string_view expected);
}  // namespace args_detail

template <typename T>
Result<T> Args::convert(std::string_view key, const nlohmann::json& j) const {
    if constexpr (args_detail::Expect<T>::name != nullptr) {
        if (!args_detail::matches(j, args_detail::Expect<T>::name))
            return invalid(key, type_mismatch(j, args_detail::Expect<T>::name));
        // nlohmann converts integers by a plain cast: a number that does not fit is refused here.
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
            constexpr auto least = static_cast<std::int64_t>(std::numeric_limits<T>::min());
            bool fits = j.is_number_unsigned() ? j.get<std::uint64_t>() <= most
                                               : j.get<std::int64_t>() >= least &&
                                                     (j.get<std::int64_t>() <= 0 ||
                                                      static_cast<std::uint64_t>(j.get<std::int64_t>()) <= most);
            if (!fits)
                return invalid(key,
                               "invalid value: integer `" + j.dump() + "`, expected " + args_detail::Expect<T>::name);
        }
    }
    try {
        return j.get<T>();
    } catch (const std::exception& e) {
        std::string what = e.what();
        // nlohmann prefixes "[json.exception.type_error.302] "; the user needs only the reason.
        if (auto pos = what.find("] "); what.rfind("[json.exception", 0) == 0 && pos != std::string::npos)
            what = what.substr(pos + 2);
        return invalid(key, what);
    }
}

enum class Runs { MainThread, Task };
using CommandBody = std::function<CommandResult(const CommandCall&)>;

struct CommandSpec {
    std::string name;
    Runs runs;
    CommandBody body;
};

class CommandTable {
  public:
    void add(std::string name, Runs runs, CommandBody body);
    const CommandSpec* find(std::string_view name) const;
    std::vector<std::string> names() const;

  private:
    std::map<std::string, CommandSpec, std::less<>> commands_;
};

}  // namespace brindlex
