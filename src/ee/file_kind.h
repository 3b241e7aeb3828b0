// Which file names count as electrical project files, and the extension rule behind it.
#pragma once

#include <string>
#include <string_view>

namespace brindlex::ee {

// The last component's extension with ASCII letters lower-cased; "" when it has none (also for
// ".hidden" alone, "..", or a path without a file name).
std::string lowercase_extension(std::string_view path);

// Whether scans, reads and builds treat the file as part of the design: KiCad files, routing
// files, netlists, 3D models, Gerber and drill files, tables and archives, the four check
// reports and the assembly render. Editor lock files, backups and hidden files never count.
bool ee_file_kind(std::string_view path);

}  // namespace brindlex::ee
