// Reading records from the interface's JSON arguments, with the reader's reasons the interface
// shows inside the dispatcher's argument text ("missing field `threadId`", "invalid type:
// integer `5`, expected a string").
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace brindlex::record {

// "integer `5`", "string \"x\"", "boolean `true`", "null", "sequence", "map", ...
std::string describe(const nlohmann::json& value);
Error invalid_type(const nlohmann::json& got, std::string_view expected);
Error missing_field(std::string_view key);

// The object of a record, else "invalid type: ..., expected struct NAME".
Result<const nlohmann::json*> object(const nlohmann::json& value, std::string_view record_name);

// A member; absent and null are the same for the optional forms.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);
// A member that must be there (null counts as there).
Result<const nlohmann::json*> required(const nlohmann::json& object, std::string_view key);

Result<std::string> text(const nlohmann::json& value);
Result<std::vector<std::string>> texts(const nlohmann::json& value);

Result<std::string> required_text(const nlohmann::json& object, std::string_view key);
Result<std::optional<std::string>> optional_text(const nlohmann::json& object, std::string_view key);
Result<bool> flag(const nlohmann::json& object, std::string_view key);  // absent or null: false
Result<std::optional<std::vector<std::string>>> optional_texts(const nlohmann::json& object, std::string_view key);

}  // namespace brindlex::record
