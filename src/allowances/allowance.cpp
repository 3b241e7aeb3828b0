// Allowance offers: which requests may be remembered, their labels and their keys.
#include "allowances/allowance.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "util/encoding.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Decides whether a permission request may be remembered and, if so, attaches an offer with a
// label and a key. offer_allowance hands the line to build_offer, which resolves the run's folder,
// lets the provider's own function pick out the request, checks the label and hashes settings,
// folder and request together. A check that fails yields null, so an offer exists only when all of
// them pass. Nothing is stored here: equal requests under equal settings simply give equal keys.
constexpr std::string_view kSensitiveWords[] = {
    ".env",    "token",       "secret",     "password", "passwd", "authorization", "api-key",
    "api_key", "private_key", "credential", "bearer ",  "ssh/",   "keychain",      "://",
};

// Members of a Codex approval that change with every request but not with what it asks for.
// `startedAtMs` is among them: the app-server stamps every request with it.
constexpr const char* kCodexVolatileMembers[] = {"itemId", "threadId", "turnId", "approvalId", "reason", "startedAtMs"};

// Device and inode join the path in the key, so another folder put at the same path normally gets
// different keys.
struct RunFolder {
    std::string path;
    std::uint64_t device;
    std::uint64_t inode;
};

// realpath allocates its result when the second argument is null, hence the free() deleter. A path
// that does not exist gives nothing.
std::optional<std::string> canonical(const std::string& path) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::optional<RunFolder> resolved_run_folder(const std::string& cwd) {
    auto path = canonical(cwd);
    if (!path) return std::nullopt;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return std::nullopt;
    return RunFolder{*path, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Compares text only, so both paths must already be canonical. For the folder "/work/app",
// "/work/app/src" passes because the character after the prefix is '/', while "/work/app2" has '2'
// there and fails. "/" needs its own case, since its prefix already ends in the slash.
bool inside(std::string_view path, std::string_view folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    if (path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

bool absent_or_null(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null();
}

bool is_text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string();
}

struct Offerable {
    std::string kind;
    nlohmann::json request;
    std::string label;
};

std::optional<Offerable> codex_offer(const nlohmann::json& line, const RunFolder& folder) {
    auto method = line.find("method");
    if (method == line.end() || *method != "item/commandExecution/requestApproval") return std::nullopt;
    auto params_it = line.find("params");
    if (params_it == line.end() || !params_it->is_object()) return std::nullopt;
    const auto& params = *params_it;
    // A request that also asks for network access or further permissions gets no offer, as the
    // label shows just the command.
    if (!absent_or_null(params, "networkApprovalContext") || !absent_or_null(params, "additionalPermissions"))
        return std::nullopt;
    if (auto kind = params.find("kind"); kind != params.end() && *kind == "writeStdin") return std::nullopt;
    auto decisions = params.find("availableDecisions");
    if (!decision_offered(decisions == params.end() ? nullptr : &*decisions)) return std::nullopt;
    if (!is_text(params, "cwd")) return std::nullopt;
    // operator[] on a const JSON object requires the key to exist, so the is_text check has to
    // come first.
    std::string command_folder = params["cwd"].get<std::string>();
    if (command_folder.empty() || command_folder.front() != '/') return std::nullopt;
    auto resolved = canonical(command_folder);
    if (!resolved || !inside(*resolved, folder.path)) return std::nullopt;
    if (!is_text(params, "command")) return std::nullopt;

    // Starts from all members and removes the volatile ones, so a member this code does not know
    // stays in the key and keeps differing requests apart.
    nlohmann::json request = params;
    for (const char* key : kCodexVolatileMembers) request.erase(key);
    // The resolved folder goes in beside the `cwd` as sent: if a link in that path later points
    // elsewhere, the key changes.
    request["resolved"] = *resolved;
    return Offerable{"command", std::move(request), params["command"].get<std::string>()};
}

std::optional<Offerable> claude_offer(const nlohmann::json& line) {
    auto request_it = line.find("request");
    if (request_it == line.end() || !request_it->is_object()) return std::nullopt;
    const auto& request = *request_it;
    if (!is_text(request, "tool_name")) return std::nullopt;
    auto input_it = request.find("input");
    if (input_it == request.end() || !input_it->is_object()) return std::nullopt;
    const auto& input = *input_it;
    std::string tool = request["tool_name"].get<std::string>();

    if (tool == "Bash") {
        if (auto danger = input.find("dangerouslyDisableSandbox"); danger != input.end() && *danger == true)
            return std::nullopt;
        if (!is_text(input, "command")) return std::nullopt;
        // Other members of the input stay, so the same command with a different option gets a key
        // of its own.
        nlohmann::json object = input;
        object.erase("description");  // the agent rewords it freely; it does not change the command
        return Offerable{"Bash", std::move(object), input["command"].get<std::string>()};
    }
    if (tool == "Read") {
        if (!is_text(input, "file_path")) return std::nullopt;
        std::string file = input["file_path"].get<std::string>();
        struct stat st {};
        // A relative path would be resolved against this process's working folder, so it is
        // refused. stat follows links, so a link to a regular file passes and a folder does not.
        if (file.empty() || file.front() != '/' || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        auto resolved = canonical(file);
        if (!resolved) return std::nullopt;
        nlohmann::json object = input;
        object["resolved"] = *resolved;
        // The label names the link's target, so the word check sees it too: "/work/notes.txt"
        // linked to "/work/.env" becomes "Read /work/.env" and is refused.
        return Offerable{"Read", std::move(object), "Read " + *resolved};
    }
    return std::nullopt;
}

// Code points that may not appear in a label: C0 and C1 controls, bidirectional embeddings,
// overrides and isolates.
bool forbidden_code_point(UChar32 c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

nlohmann::json build_offer(const TurnRequest& run, const nlohmann::json& line) {
    if (run.access != "auto" && run.access != "edits") return nullptr;
    auto folder = resolved_run_folder(run.cwd);
    if (!folder) return nullptr;
    std::optional<Offerable> offer;
    if (run.provider == "codex")
        offer = codex_offer(line, *folder);
    else if (run.provider == "claude")
        offer = claude_offer(line);
    if (!offer || !allowance_label_ok(offer->label)) return nullptr;

    // Position gives each value its meaning, so an absent binary or workspace is written as null
    // rather than left out. Changing the order or the first text changes every key.
    nlohmann::json key_array = nlohmann::json::array({
        "allow-v1",
        run.provider,
        run.binary ? nlohmann::json(*run.binary) : nlohmann::json(nullptr),
        run.access,
        folder->path,
        folder->device,
        folder->inode,
        run.workspace ? allowance_scope_json(*run.workspace) : nlohmann::json(nullptr),
        offer->kind,
        offer->request,
    });
    auto key = allowance_key(key_array);
    if (!key) return nullptr;
    return {{"access", run.access}, {"key", *key}, {"label", offer->label}, {"provider", run.provider}};
}

}  // namespace

nlohmann::json offer_allowance(const TurnRequest& run, nlohmann::json line) {
    if (!line.is_object()) return line;
    nlohmann::json offer = build_offer(run, line);
    // A member of this name already in the line is overwritten, with null when there is no offer.
    line[kAllowanceMember] = std::move(offer);
    return line;
}

bool allowance_label_ok(std::string_view label) {
    // The limit counts bytes, not characters: 80 three-byte characters fill it. It also keeps the
    // size within the 32-bit length taken below.
    if (!is_valid_utf8(label) || label.size() > kAllowanceLabelMaxBytes) return false;
    if (trim_whitespace(label).empty()) return false;
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(label.data(), static_cast<std::int32_t>(label.size())));
    // The string is UTF-16, so moveIndex32 steps over both halves of a surrogate pair at once.
    for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        if (forbidden_code_point(text.char32At(i))) return false;
    // Full Unicode lower case, the same in every locale.
    std::string folded;
    // Under Turkish rules "I" would become a dotless letter and "API-KEY" would no longer match
    // "api-key".
    text.toLower(icu::Locale::getRoot()).toUTF8String(folded);
    // A plain substring search, so the list must be in lower case and ordinary text can match as
    // well: "cat tokenizer.ts" holds "token" and gets no offer.
    for (auto word : kSensitiveWords)
        if (folded.find(word) != std::string::npos) return false;
    return true;
}

// Without a list nothing is ruled out. With one, ["accept","decline"] passes, while ["decline"]
// and an empty array do not.
bool decision_offered(const nlohmann::json* available_decisions) {
    if (!available_decisions || !available_decisions->is_array()) return true;
    for (const auto& decision : *available_decisions)
        if (decision == "accept") return true;
    return false;
}

nlohmann::json allowance_scope_json(const Focus& workspace) {
    return {{"folder", workspace.folder}, {"root", workspace.root}};
}

std::array<std::uint8_t, 32> allowance_key_digest(std::string_view key_text) { return sha256_digest(key_text); }

std::optional<std::string> allowance_key(const nlohmann::json& key_array) {
    std::string text;
    try {
        // nlohmann's objects keep their keys sorted by byte; dump() writes no white space and
        // escapes only what the key format escapes.
        text = key_array.dump();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto digest = allowance_key_digest(text);
    // The digest is binary and may hold zero bytes, so its length is passed explicitly. Its 256
    // bits at 6 per character make 43 characters.
    return base64_url_unpadded(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace brindlex
