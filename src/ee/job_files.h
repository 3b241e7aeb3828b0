// The file operations every electrical job shares: new files only (nothing a job writes ever
// replaces something), copies into a folder, and the comparison of two paths by components.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace brindlex::ee {

// True when the texts are byte-identical or name the same sequence of components: repeated
// separators, a trailing separator and "." after the first component are no components; an
// absolute path never equals a relative one. Purely lexical.
bool paths_equal(std::string_view a, std::string_view b);

// Creates the path as a new file with mode 0600 (failing when anything, a dangling link
// included, is there) and writes the bytes; the system's error text on failure.
Result<void> write_new_file(const std::string& path, std::string_view bytes);

// Copies the file into the folder under its own name, as a new 0600 file. The source is opened
// without following a final link and without blocking, must be a regular file, and is streamed
// (no size limit: real boards exceed the 64 MiB report limit). "No filename" when the path has
// no file name.
Result<void> copy_file_into(const std::string& file, const std::string& folder);

// The last component of the path, "" when it has none (".." or "/").
std::string file_name_of(std::string_view path);
// The path with the extension of its last component replaced (or added).
std::string with_extension(std::string_view path, std::string_view extension);
// a + "/" + b, without doubling a separator.
std::string join(std::string_view a, std::string_view b);

}  // namespace brindlex::ee
