// The electrical panel's view of a project without running a tool: the scan of its design files
// and earlier job outputs, the bounded read of one of them, and the export of a pin map or parts
// list the panel made into a new export folder.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/result.h"

namespace brindlex::ee {

inline constexpr std::size_t kScanExamined = 60000;
inline constexpr std::size_t kScanListed = 3000;
inline constexpr int kScanDepth = 16;
inline constexpr std::size_t kExportLimit = 4ull * 1024 * 1024;

struct ScannedFile {
    std::string path;  // relative to the project folder, "/" between names
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // milliseconds since 1970 (0 for none or earlier)
};

struct DesignScan {
    std::vector<ScannedFile> files;  // outside brindlex-exports/ first, then by the path's bytes
    bool truncated = false;
};

// The design files below the canonical project folder: at most 16 levels, 60,000 examined
// entries and 3,000 files; hidden and heavy folders, links, copies of job inputs and pictures
// left out.
DesignScan scan_design_files(const std::string& folder);

// {files: [{path, size, modified}], truncated}, keys in that order.
nlohmann::ordered_json scan_json(const DesignScan& scan);

// ee_scan, ee_read and ee_export: the project folder checked first, one text on failure.
Result<DesignScan> ee_scan(const std::string& root);
Result<std::string> ee_read(const std::string& root, const std::string& path);
// The saved file's path relative to the project: brindlex-exports/data-XXXXXXXXXX/NAME.
Result<std::string> ee_export(const std::string& root, const std::string& name, const std::string& text);

}  // namespace brindlex::ee
