// Layout of the embedded interface files as tools/embed writes them: one Brotli blob linked
// with .incbin and a generated index sorted by key. Only embedded_files.cpp reads this.
#pragma once

#include <cstddef>

extern "C" const unsigned char brindlex_ui_blob[];

namespace brindlex::embedded_table {

struct Entry {
    const char* key;     // "/index.html", "/assets/index-XXXX.js"
    std::size_t offset;  // into brindlex_ui_blob
    std::size_t length;  // compressed bytes
    std::size_t size;    // bytes after decompression
    const char* mime;
};

struct InlineHash {
    const char* page;  // key of the HTML page
    const char* hash;  // "'sha256-...'"
};

// Each array ends with one all-null row after the counted ones.
extern const Entry kEntries[];
extern const std::size_t kEntryCount;
extern const char* const kScriptHashes[];
extern const std::size_t kScriptHashCount;
extern const InlineHash kInlineHashes[];
extern const std::size_t kInlineHashCount;
extern const std::size_t kBlobSize;

}  // namespace brindlex::embedded_table
