/*
 * Words the failures of argument decoding and keeps the table of commands by name. The typed
 * readers of `Args` look a member up with `find`, then test its JSON kind with `matches` and
 * describe a mismatch through `type_mismatch`. Their failures pass through `invalid`, which puts
 * the key and command name in front of the reason.
 */
#include "lib/command.h"

#include <cstdlib>
#include <iostream>

namespace brindlex {

Error Args::invalid(std::string_view key, std::string_view reason) const {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += call_.name;
    text += "`: ";
    text += reason;
    return Error{std::move(text)};
}

Error Args::missing(std::string_view key) const {
    std::string reason = "command " + call_.name + " missing required key " + std::string(key);
    return invalid(key, reason);
}

// The pointer leads into the call's own payload, so it lasts only as long as that call. A member
// that is present but null gives a pointer to a JSON null, not nullptr.
Result<const nlohmann::json*> Args::find(std::string_view key) const {
    if (std::holds_alternative<Bytes>(call_.payload)) {
        std::string reason = "command " + call_.name + " expected a value for key " + std::string(key) +
                             " but the IPC call used a bytes payload";
        return invalid(key, reason);
    }
    const auto& payload = std::get<nlohmann::json>(call_.payload);
    // A payload that is not an object counts as having no members: required keys report missing,
    // optional ones decode as nullopt.
    if (!payload.is_object()) return static_cast<const nlohmann::json*>(nullptr);
    auto it = payload.find(std::string(key));
    if (it == payload.end()) return static_cast<const nlohmann::json*>(nullptr);
    return &*it;
}

std::string Args::type_mismatch(const nlohmann::json& got, std::string_view expected) {
    std::string what;
    switch (got.type()) {
        case nlohmann::json::value_t::null:
            what = "null";
            break;
        case nlohmann::json::value_t::boolean:
            what = std::string("boolean `") + (got.get<bool>() ? "true" : "false") + "`";
            break;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            what = "integer `" + got.dump() + "`";
            break;
        case nlohmann::json::value_t::number_float:
            what = "floating point `" + got.dump() + "`";
            break;
        case nlohmann::json::value_t::string:
            what = "string " + got.dump();
            break;
        case nlohmann::json::value_t::array:
            what = "sequence";
            break;
        case nlohmann::json::value_t::object:
            what = "map";
            break;
        default:
            what = "value";
            break;
    }
    return "invalid type: " + what + ", expected " + std::string(expected);
}

namespace args_detail {
bool matches(const nlohmann::json& j, std::string_view expected) {
    if (expected == "a string") return j.is_string();
    if (expected == "a boolean") return j.is_boolean();
    // Whole numbers pass too, so 5 is accepted for a double.
    if (expected == "f64") return j.is_number();
    // Integer kinds: a whole number that fits; range is checked by the conversion.
    if (!j.is_number_integer() && !j.is_number_unsigned()) return false;
    // A signed-kind value may still be non-negative, so its sign decides. For "u16", -1 fails here
    // as a type mismatch, while 70000 passes and is refused by the range check in `convert`.
    if (expected[0] == 'u') return j.is_number_unsigned() || j.get<std::int64_t>() >= 0;
    return true;
}
}  // namespace args_detail

void CommandTable::add(std::string name, Runs runs, CommandBody body) {
    // emplace would silently keep the first body, so a duplicate name stops the program instead.
    if (commands_.count(name)) {
        std::cerr << "command registered twice: " << name << "\n";
        std::abort();
    }
    auto key = name;
    commands_.emplace(std::move(key), CommandSpec{std::move(name), runs, std::move(body)});
}

// Map nodes stay put, so the pointer remains valid when more commands are added.
const CommandSpec* CommandTable::find(std::string_view name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, _] : commands_) out.push_back(name);
    return out;
}

}  // namespace brindlex
