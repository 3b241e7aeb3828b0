// Record reading with the reader's reasons for the dispatcher's argument texts.
#include "lib/json_record.h"

namespace brindlex::record {

std::string describe(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        // The parser stores 5 as unsigned and -5 as signed, so both kinds share one wording; 5.0
        // is a float and reads "floating point `5.0`".
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::string:
            // dump() adds the quotes and escapes itself, hence no backticks here. It throws on a
            // string that is not valid UTF-8.
            return "string " + value.dump();
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

Error invalid_type(const nlohmann::json& got, std::string_view expected) {
    return fail("invalid type: " + describe(got) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view key) { return fail("missing field `" + std::string(key) + "`"); }

// On success the pointer borrows from `value`, which must outlive it.
Result<const nlohmann::json*> object(const nlohmann::json& value, std::string_view record_name) {
    if (!value.is_object()) return invalid_type(value, "struct " + std::string(record_name));
    return &value;
}

// find() on anything but an object yields end(), so a non-object looks like a record without the
// key. The pointer borrows from `object`.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

Result<const nlohmann::json*> required(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value) return missing_field(key);
    return value;
}

Result<std::string> text(const nlohmann::json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

Result<std::vector<std::string>> texts(const nlohmann::json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<std::string> out;
    // The first element that is not a string fails the whole list: ["a", 5] gives "invalid type:
    // integer `5`, expected a string", without the position.
    for (const auto& element : value) out.push_back(TRY(text(element)));
    return out;
}

// A null member is present, so it fails in text() as "invalid type: null, expected a string" and
// not as a missing field.
Result<std::string> required_text(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value) return missing_field(key);
    return text(*value);
}

Result<std::optional<std::string>> optional_text(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    // This is a success holding an empty optional, so callers check the result first and then the
    // value.
    if (!value || value->is_null()) return std::optional<std::string>();
    return std::optional<std::string>(TRY(text(*value)));
}

Result<bool> flag(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || value->is_null()) return false;
    // Nothing is coerced: 0 or "false" fails here.
    if (!value->is_boolean()) return invalid_type(*value, "a boolean");
    return value->get<bool>();
}

// An empty array gives a present, empty list, distinct from absent or null; a null inside the
// array still fails.
Result<std::optional<std::vector<std::string>>> optional_texts(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || value->is_null()) return std::optional<std::vector<std::string>>();
    return std::optional<std::vector<std::string>>(TRY(texts(*value)));
}

}  // namespace brindlex::record
