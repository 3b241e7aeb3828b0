// Lookup of the embedded interface files: binary search in the generated index (sorted by
// key at build time), then Brotli decompression of the one file asked for.
#include "lib/embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

#include "lib/embedded_table.h"

namespace brindlex {
namespace {

using embedded_table::Entry;

const Entry* find_entry(std::string_view key) {
    const Entry* begin = embedded_table::kEntries;
    const Entry* end = begin + embedded_table::kEntryCount;
    const Entry* it = std::lower_bound(begin, end, key,
                                       [](const Entry& e, std::string_view k) { return std::string_view(e.key) < k; });
    if (it == end || std::string_view(it->key) != key) return nullptr;
    return it;
}

}  // namespace

std::optional<EmbeddedFile> embedded_file(std::string_view key) {
    const Entry* entry = find_entry(key);
    if (!entry) return std::nullopt;
    EmbeddedFile file;
    file.mime = entry->mime;
    file.bytes.resize(entry->size);
    std::size_t decoded = entry->size;
    auto status = BrotliDecoderDecompress(entry->length, brindlex_ui_blob + entry->offset, &decoded,
                                          reinterpret_cast<std::uint8_t*>(file.bytes.data()));
    // The blob was written by our own build; a mismatch means a broken executable.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->size) return std::nullopt;
    return file;
}

std::vector<std::string_view> embedded_keys() {
    std::vector<std::string_view> keys;
    for (std::size_t i = 0; i < embedded_table::kEntryCount; ++i) keys.emplace_back(embedded_table::kEntries[i].key);
    return keys;
}

std::vector<std::string_view> embedded_script_hashes() {
    return {embedded_table::kScriptHashes, embedded_table::kScriptHashes + embedded_table::kScriptHashCount};
}

std::vector<std::string_view> inline_script_hashes(std::string_view page) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < embedded_table::kInlineHashCount; ++i)
        if (page == embedded_table::kInlineHashes[i].page) out.emplace_back(embedded_table::kInlineHashes[i].hash);
    return out;
}

}  // namespace brindlex
