// Reading what `supabase migration list` prints: the choice of its arguments from its help, and
// the remote column of its table. Older tools draw the table with box characters ("│"), newer
// ones as a Markdown table whose every cell is a code span ("`20240101000000`", "` `").
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "migrations/migrations.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

constexpr std::string_view kBox = "\u2502";  // │
constexpr std::size_t kMaxVersionLength = 32;

bool starts_with(std::string_view text, std::string_view piece) { return text.substr(0, piece.size()) == piece; }
bool ends_with(std::string_view text, std::string_view piece) {
    return text.size() >= piece.size() && text.substr(text.size() - piece.size()) == piece;
}

std::string_view strip_repeated(std::string_view text, std::string_view piece) {
    while (starts_with(text, piece)) text.remove_prefix(piece.size());
    while (ends_with(text, piece)) text.remove_suffix(piece.size());
    return text;
}

// Outer borders of a table row go, so that the first piece is the first cell.
std::string_view strip_borders(std::string_view line) {
    if (line.size() >= kBox.size() && starts_with(line, kBox) && ends_with(line, kBox))
        return strip_repeated(line, kBox);
    if (line.size() >= 2 && line.front() == '|' && line.back() == '|') {
        std::size_t bars = 0;
        for (char c : line) bars += c == '|';
        if (bars >= 4) return strip_repeated(line, "|");
    }
    return line;
}

bool has_separator(std::string_view line) { return line.find('|') != line.npos || line.find(kBox) != line.npos; }

// A cell: trimmed, and a code span ("`x`") read as its inside, trimmed again.
std::string_view cell(std::string_view piece) {
    piece = trim_whitespace(piece);
    if (piece.size() >= 2 && piece.front() == '`' && piece.back() == '`') {
        std::string_view inside = piece.substr(1, piece.size() - 2);
        if (inside.find('`') == inside.npos) return trim_whitespace(inside);
    }
    return piece;
}

// The first two cells of a line split at "|" and "│" (a missing one is empty).
std::pair<std::string_view, std::string_view> first_two_cells(std::string_view line) {
    std::string_view cells[2];
    for (auto& piece : cells) {
        std::size_t bar = line.find('|');
        std::size_t at = std::min(bar, line.find(kBox));
        if (at == line.npos) {
            piece = line;
            line = {};
            continue;
        }
        piece = line.substr(0, at);
        line.remove_prefix(at + (at == bar ? 1 : kBox.size()));
    }
    return {cell(cells[0]), cell(cells[1])};
}

bool has_letter_or_digit(std::string_view line) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    const auto length = static_cast<std::int32_t>(line.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c >= 0 && u_isalnum(c)) return true;
    }
    return false;
}

bool is_version_cell(std::string_view piece) {
    if (piece.size() > kMaxVersionLength) return false;
    for (char c : piece)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::optional<std::vector<std::string>> parse_migration_listing(std::string_view output) {
    std::vector<std::string> remote;
    bool header_seen = false;
    for (std::size_t start = 0; start <= output.size();) {
        std::size_t end = std::min(output.find('\n', start), output.size());
        std::string_view line = strip_borders(trim_whitespace(output.substr(start, end - start)));
        start = end + 1;
        auto [local, remote_cell] = first_two_cells(line);
        if (!header_seen) {
            // Notices printed before the table (connection warnings and the like) are not rows.
            header_seen = ascii_lower(local) == "local" && ascii_lower(remote_cell) == "remote";
            continue;
        }
        if (line.empty() || !has_letter_or_digit(line)) continue;
        if (!has_separator(line) || !is_version_cell(local) || !is_version_cell(remote_cell)) return std::nullopt;
        if (!remote_cell.empty()) remote.emplace_back(remote_cell);
    }
    if (!header_seen) return std::nullopt;
    return remote;
}

std::optional<std::vector<std::string>> migration_list_arguments(std::string_view help) {
    std::vector<std::string> args{"migration", "list"};
    if (help.find("--remote") != help.npos)
        args.emplace_back("--remote");
    else if (help.find("--linked") != help.npos)
        args.emplace_back("--linked");
    else
        return std::nullopt;
    // Without it a tool started from an agent's terminal answers one JSON line, not the table.
    if (help.find("--agent ") != help.npos) {
        args.emplace_back("--agent");
        args.emplace_back("no");
    }
    return args;
}

}  // namespace brindlex
