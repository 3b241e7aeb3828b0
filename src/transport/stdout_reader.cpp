// The stdout reader thread: lines to JSON values in the inbox.
#include "transport/stdout_reader.h"

#include "transport/detached_thread.h"
#include "transport/line_reader.h"
#include "util/utf8.h"

namespace brindlex {
namespace {

// Hand-written: nlohmann's parser has no depth limit. Counts the nesting of arrays and objects
// outside strings.
bool within_depth(std::string_view text) {
    // Works on bytes, which is enough for UTF-8: the bytes of a multibyte character never equal a
    // quote, backslash or bracket.
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            // An escape covers exactly one character, so in "\\" the second backslash is used up
            // and the quote after it ends the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // 128 open brackets pass; the 129th ends the scan before the recursive structure is
            // ever built.
            if (++depth > kMaxJsonDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::optional<nlohmann::json> parse_json_line(std::string_view line) {
    if (!within_depth(line)) return std::nullopt;
    // With exceptions off, a syntax error yields a discarded value, turned into nothing below.
    auto value = nlohmann::json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

void read_json_lines(UniqueFd stdout_pipe, InboxSender sender) {
    LineReader reader(std::move(stdout_pipe));
    while (auto line = reader.next_line()) {
        // Leaves the loop rather than the function, so the receiver still gets its Closed message.
        if (!is_valid_utf8(*line)) break;
        std::string_view text(*line);
        // The line feed goes first, since a carriage return is last only after that: "{}\r\n"
        // becomes "{}".
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        auto value = parse_json_line(text);
        // Blank lines and plain text are skipped without ending the reading.
        if (!value) continue;
        if (!sender.send(TransportMessage{TransportMessage::Line{std::move(*value)}})) return;
    }
    // The pipe is closed before Closed is sent, so a driver that sees the message knows this
    // thread no longer reads.
    reader.close();
    (void)sender.send(TransportMessage{TransportMessage::Closed{}});
}

Result<void> spawn_stdout_reader(AgentChild& child, InboxSender sender) {
    if (!child.stdout_pipe) return fail("The agent's output is already being read");
    return spawn_detached([fd = std::move(child.stdout_pipe), sender = std::move(sender)]() mutable {
        read_json_lines(std::move(fd), std::move(sender));
    });
}

}  // namespace brindlex
