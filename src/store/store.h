// The three store operations behind the interface's persistence: read, replace and delete one
// stored text by its key. The native side never looks inside the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace brindlex::store {

// The stored text, or nothing when there is no such file.
Result<std::optional<std::string>> store_read(std::string_view key);
// Replaces the file in one step: a reader sees the old text or the new one, never a part.
Result<void> store_write(std::string_view key, std::string_view data);
// A missing file counts as deleted.
Result<void> store_delete(std::string_view key);

// Replaces any file the same way, mode 0600, creating its folder (0700) when missing; refused
// when that folder is a link.
Result<void> replace_file(const std::string& path, std::string_view data);

}  // namespace brindlex::store
