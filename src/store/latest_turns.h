// The latest turns of a stored transcript, cut from the file's text without parsing the turns:
// opening a long thread shows them first, then the earlier ones part by part.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace brindlex::store {

// Where each element of a top-level JSON array lies in the text: [begin, end) byte offsets,
// without the white space around it.
struct ElementSpan {
    std::size_t begin;
    std::size_t end;
};

// The elements of the JSON array the text holds. Only the array's structure is checked (strings
// and their escapes, balanced brackets, commas between elements, nothing after the array), not
// what the elements hold: the page parses those. Fails on anything else, a truncated text above all.
Result<std::vector<ElementSpan>> array_elements(std::string_view text);

// Which of a transcript's turns to answer: the latest ones before the turn at index `before`
// (the file's end when absent), at most `count` of them and, past the first, at most `bytes`
// bytes of their text together.
struct TurnsRequest {
    std::size_t count;
    std::optional<std::size_t> before;
    std::optional<std::size_t> bytes;
};

struct LatestTurns {
    std::string turns;    // a compact JSON array of the turns, each as the file has it
    std::size_t from;     // the index of the first of them in the file
    std::size_t total;    // the number of turns in the file
    std::string version;  // the file's identity and size and change time: a rewrite changes it
};

// The thread key's turns as asked, or nothing when there is no such file. Fails for a key other
// than a thread's, for a file that is no JSON array, and for turns that are not UTF-8. A file
// read in parts is cut once: its text stays cached until its first turn has been answered, or
// another file is asked for, or it changes.
Result<std::optional<LatestTurns>> store_read_latest(std::string_view key, const TurnsRequest& request);

}  // namespace brindlex::store
