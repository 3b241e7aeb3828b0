// The table of waiting browser calls, behind one lock held only to insert, take or remove.
#include "browser_mcp/pending_replies.h"

#include <map>
#include <mutex>
#include <optional>

namespace brindlex {
namespace {

struct PendingBrowserReplies {
    std::mutex lock;
    std::map<std::string, BrowserReplySender, std::less<>> waiting;
};

// Made on first use and never freed: bridge threads may still reach it while the process ends.
PendingBrowserReplies& pending() {
    static auto* table = new PendingBrowserReplies();
    return *table;
}

}  // namespace

void insert_pending_browser_reply(const std::string& token, BrowserReplySender sender) {
    std::optional<BrowserReplySender> replaced;
    auto& table = pending();
    std::lock_guard guard(table.lock);
    auto [at, inserted] = table.waiting.try_emplace(token, std::move(sender));
    if (!inserted) {
        replaced.emplace(std::move(at->second));
        at->second = std::move(sender);
    }
}

void remove_pending_browser_reply(const std::string& token) {
    std::optional<BrowserReplySender> removed;
    auto& table = pending();
    std::lock_guard guard(table.lock);
    auto at = table.waiting.find(token);
    if (at == table.waiting.end()) return;
    removed.emplace(std::move(at->second));
    table.waiting.erase(at);
}

void browser_reply(const std::string& token, nlohmann::json result) {
    auto& table = pending();
    std::lock_guard guard(table.lock);
    auto at = table.waiting.find(token);
    if (at == table.waiting.end()) return;
    // Sending only moves the value into the channel; a bridge that stopped waiting never reads it.
    at->second.send(std::move(result));
    table.waiting.erase(at);
}

}  // namespace brindlex
