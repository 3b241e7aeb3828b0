// The latest turns of a stored transcript, cut from the file's text without parsing the turns:
// opening a long thread shows them while the whole file is still on its way to the page.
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

// The latest `count` turns of a transcript and how many the whole file holds.
struct LatestTurns {
    std::string turns;  // a compact JSON array of the latest turns, each as the file has it
    std::size_t total;  // the number of turns in the file
};

// The thread key's file as its latest turns, or nothing when there is no such file. Fails for a
// key other than a thread's, and for a file that is no JSON array or not UTF-8.
Result<std::optional<LatestTurns>> store_read_latest(std::string_view key, std::size_t count);

}  // namespace brindlex::store
