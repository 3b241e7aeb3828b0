// The application's private storage folder, the store keys that name files in it, and the
// opener that reads a stored file without following links. Shared by the store commands and
// the usage history.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "util/fd.h"
#include "util/regular_file.h"

namespace brindlex::store {

// Non-empty, ASCII letters, digits, "-" and "_" only; it names a file, so nothing else passes.
bool is_valid_thread_id(std::string_view id);

// "state.json", "device.json" or "threads/<thread id>.json"; else "bad store key <key>".
Result<void> check_store_key(std::string_view key);

// The storage folder, created (with missing parents) mode 0700; refused when it is a link.
Result<std::string> app_storage_folder();

// The key's file inside the folder; refused when the file's parent folder is a link.
Result<std::string> store_path(const std::string& folder, std::string_view key);

// Creates the folder and its missing ancestors with the mode; an existing folder is fine.
Result<void> create_folders(const std::string& path, unsigned mode);

// True when the path itself (not what it points to) is a symbolic link.
bool is_symlink(const std::string& path);

}  // namespace brindlex::store
