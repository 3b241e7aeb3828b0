// The requests a protocol driver has relayed to the user and not yet answered, by request id.
// Ids compare as JSON values, so the number 7 never matches the text "7". A run holds a handful
// at a time, so a list searched in order serves; the Codex driver keeps its requests here too.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace brindlex {

class PendingRequests {
  public:
    // Enters the request; true when the id was already pending (the new request replaces it).
    bool register_pending_request(const nlohmann::json& id, nlohmann::json request) {
        for (auto& entry : entries_) {
            if (entry.first == id) {
                entry.second = std::move(request);
                return true;
            }
        }
        entries_.emplace_back(id, std::move(request));
        return false;
    }

    // The stored id and request, left in place.
    const std::pair<nlohmann::json, nlohmann::json>* find(const nlohmann::json& id) const {
        for (const auto& entry : entries_)
            if (entry.first == id) return &entry;
        return nullptr;
    }

    // Removes and returns the request of that id, if any.
    std::optional<nlohmann::json> take_pending_request(const nlohmann::json& id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == id) {
                nlohmann::json request = std::move(it->second);
                entries_.erase(it);
                return request;
            }
        }
        return std::nullopt;
    }

  private:
    std::vector<std::pair<nlohmann::json, nlohmann::json>> entries_;
};

}  // namespace brindlex
