// The usage history: for each thread asked for, the usage fields of its stored turns, read
// strictly from the thread's store file without loading the rest of the turn.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace brindlex::store {

// The usage projection of one stored turn; the members in the order they are written.
struct Sample {
    std::optional<std::string> folder;
    std::string provider;
    std::string model;
    std::optional<std::string> resolved_model;
    std::uint64_t started_at = 0;
    std::optional<std::uint64_t> ended_at;
    std::optional<double> cost_usd;
    std::optional<double> session_cost_usd;
    std::optional<std::string> session_id;
    std::optional<std::uint64_t> tokens;
    nlohmann::json usage;  // passed through; null when absent
    std::optional<bool> inherited;
    std::optional<bool> shell;
};

nlohmann::ordered_json sample_json(const Sample& sample);

// Parses a whole thread file from the descriptor (a JSON array of turns, nothing after it).
// Any turn that breaks the reading rules fails the whole file; the text says where.
Result<std::vector<Sample>> read_samples(int fd);

// {thread id: [Sample…]} for the ids whose files could be read; inherited and shell turns left
// out. Fails only for the storage folder's own failures.
Result<nlohmann::ordered_json> usage_history(const std::vector<std::string>& ids);

}  // namespace brindlex::store
