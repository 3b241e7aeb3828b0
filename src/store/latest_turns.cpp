// Cutting a transcript's turns out of its text: one pass over the bytes that follows strings
// and bracket nesting, noting where each top-level element begins and ends; the cut of the file
// being read in parts is kept until its first turn has gone out.
#include "store/latest_turns.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "store/storage.h"
#include "util/fd_io.h"
#include "util/os_error.h"
#include "util/regular_file.h"
#include "util/utf8.h"

namespace brindlex::store {
namespace {

constexpr std::string_view kUnreadable = "Unrecognized transcript format";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The offset just past the string whose opening quote is at `quote`, or npos when the text ends
// inside it. A quote ends the string unless an odd number of backslashes stands before it.
std::size_t past_string(std::string_view text, std::size_t quote) {
    std::size_t at = quote + 1;
    for (;;) {
        const void* found = std::memchr(text.data() + at, '"', text.size() - at);
        if (!found) return std::string_view::npos;
        std::size_t end = static_cast<const char*>(found) - text.data();
        std::size_t slashes = 0;
        while (end - slashes > quote + 1 && text[end - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) return end + 1;
        at = end + 1;
    }
}

}  // namespace

Result<std::vector<ElementSpan>> array_elements(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && is_space(text[at])) ++at;
    if (at == text.size() || text[at] != '[') return fail(std::string(kUnreadable));
    ++at;
    std::vector<ElementSpan> elements;
    std::vector<char> open;  // the brackets open inside the current element
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t begin = kNone;  // where the current element began
    std::size_t last = 0;       // just past the element's last non-space byte
    bool closed = false;        // the element is a string, object or array that has ended
    bool expect_value = false;  // after a comma: an element must follow
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (is_space(c)) continue;
        if (open.empty() && (c == ',' || c == ']')) {
            if (begin != kNone)
                elements.push_back({begin, last});
            else if (c == ',' || expect_value)
                return fail(std::string(kUnreadable));
            begin = kNone;
            closed = false;
            if (c == ']') {
                for (++at; at < text.size(); ++at)
                    if (!is_space(text[at])) return fail(std::string(kUnreadable));
                return elements;
            }
            expect_value = true;
            continue;
        }
        // Anything after a finished element but a comma ("[{} {}]") is not an array of them.
        if (closed) return fail(std::string(kUnreadable));
        if (begin == kNone) {
            begin = at;
            expect_value = false;
        }
        switch (c) {
            case '"': {
                std::size_t end = past_string(text, at);
                if (end == std::string_view::npos) return fail(std::string(kUnreadable));
                at = end - 1;
                closed = open.empty();
                break;
            }
            case '{':
                open.push_back('}');
                break;
            case '[':
                open.push_back(']');
                break;
            case '}':
            case ']':
                if (open.empty() || open.back() != c) return fail(std::string(kUnreadable));
                open.pop_back();
                closed = open.empty();
                break;
            default:
                break;
        }
        last = at + 1;
    }
    return fail(std::string(kUnreadable));  // the text ends inside the array
}

namespace {

// The file last cut, while the page is still asking for its earlier turns.
struct CutFile {
    std::string path;
    std::string version;
    std::string text;
    std::vector<ElementSpan> elements;
};
std::mutex cut_mutex;
std::optional<CutFile> cut_file;

std::string version_of(const struct stat& st) {
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

Result<std::optional<LatestTurns>> store_read_latest(std::string_view key, const TurnsRequest& request) {
    if (key.substr(0, 8) != "threads/") return fail("bad store key " + std::string(key));
    TRY_VOID(check_store_key(key));
    std::string folder = TRY(app_storage_folder());
    std::string path = TRY(store_path(folder, key));
    auto opened = TRY(open_regular_file_nofollow_if_present(path));
    std::lock_guard lock(cut_mutex);
    if (!opened) {
        cut_file.reset();
        return std::optional<LatestTurns>();
    }
    struct stat st {};
    if (::fstat(opened->get(), &st) != 0) return os_error(errno);
    std::string version = version_of(st);
    if (!cut_file || cut_file->path != path || cut_file->version != version) {
        cut_file.reset();
        std::string text = TRY(read_at_most(opened->get(), static_cast<std::size_t>(st.st_size) + 1));
        auto elements = TRY(array_elements(text));
        cut_file = CutFile{path, std::move(version), std::move(text), std::move(elements)};
    }
    const auto& elements = cut_file->elements;
    std::size_t end = std::min(request.before.value_or(elements.size()), elements.size());
    std::size_t first = end > request.count ? end - request.count : 0;
    if (request.bytes) {
        // At least one turn, however long; then as many as fit.
        std::size_t size = 0;
        std::size_t i = end;
        while (i > first) {
            std::size_t length = elements[i - 1].end - elements[i - 1].begin;
            if (i < end && size + length > *request.bytes) break;
            size += length;
            --i;
        }
        first = i;
    }
    std::string turns = "[";
    for (std::size_t i = first; i < end; ++i) {
        if (i > first) turns += ',';
        turns.append(cut_file->text, elements[i].begin, elements[i].end - elements[i].begin);
    }
    turns += ']';
    if (!is_valid_utf8(turns)) {
        cut_file.reset();
        return fail("stream did not contain valid UTF-8");
    }
    LatestTurns answer{std::move(turns), first, elements.size(), cut_file->version};
    if (first == 0) cut_file.reset();
    return std::optional<LatestTurns>(std::move(answer));
}

}  // namespace brindlex::store
