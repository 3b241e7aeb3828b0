// Reading the agent tools' model lists and usage answers into the records the interface's model
// menus and usage meters take. Pure: the commands in catalogs.cpp run the tools.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "lib/result.h"

namespace brindlex::catalogs {

// One `CodexModel` {id, label, default, defaultEffort, efforts} from a `model/list` entry.
nlohmann::ordered_json codex_model(const nlohmann::json& entry);

// The `ClaudeModel` records of the first initialize answer in Claude Code's output that carries
// a model array; fails with "Claude Code did not report its model list" when there is none.
Result<nlohmann::ordered_json> claude_models_from_output(std::string_view output);

// [id, label] pairs from `agy models` output: tab-separated lines, ids without spaces.
nlohmann::ordered_json agy_models_from_output(std::string_view output);

// The quota groups of `agy usage --json` output.
Result<nlohmann::ordered_json> agy_usage_from_output(std::string_view output);

// A value read as nlohmann::json, kept as it was but written in the key order of ordered_json.
nlohmann::ordered_json ordered(const nlohmann::json& value);

}  // namespace brindlex::catalogs
