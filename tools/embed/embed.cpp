// Build-time tool: packs the interface's build output into one Brotli blob plus a C++ index
// (exact key → offset, length, size, mime type) and the SHA-256 source expressions the content
// security policy lists: one per script file, and one per inline script of each HTML page.
// The small inline-script scanner is written by hand: no Debian library in our stack reads HTML.
//
// Usage: brindlex_embed DIST_FOLDER BLOB_OUT INDEX_CPP_OUT STAMP_OUT
// The blob and the index are rewritten only when their content changes (the build restats
// them), the stamp always.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct MimeRow {
    const char* extension;
    const char* mime;
    BrotliEncoderMode mode;
};

const MimeRow kMimeTypes[] = {
    {".html", "text/html", BROTLI_MODE_TEXT},
    {".js", "text/javascript", BROTLI_MODE_TEXT},
    {".mjs", "text/javascript", BROTLI_MODE_TEXT},
    {".css", "text/css", BROTLI_MODE_TEXT},
    {".json", "application/json", BROTLI_MODE_TEXT},
    {".map", "application/json", BROTLI_MODE_TEXT},
    {".svg", "image/svg+xml", BROTLI_MODE_TEXT},
    {".txt", "text/plain", BROTLI_MODE_TEXT},
    {".wasm", "application/wasm", BROTLI_MODE_GENERIC},
    {".png", "image/png", BROTLI_MODE_GENERIC},
    {".jpg", "image/jpeg", BROTLI_MODE_GENERIC},
    {".jpeg", "image/jpeg", BROTLI_MODE_GENERIC},
    {".gif", "image/gif", BROTLI_MODE_GENERIC},
    {".webp", "image/webp", BROTLI_MODE_GENERIC},
    {".ico", "image/x-icon", BROTLI_MODE_GENERIC},
    {".woff", "font/woff", BROTLI_MODE_FONT},
    {".woff2", "font/woff2", BROTLI_MODE_FONT},
    {".ttf", "font/ttf", BROTLI_MODE_FONT},
    {".otf", "font/otf", BROTLI_MODE_FONT},
    {".glb", "model/gltf-binary", BROTLI_MODE_GENERIC},
};

const MimeRow kUnknownType = {"", "application/octet-stream", BROTLI_MODE_GENERIC};

const MimeRow& mime_for(const std::string& key) {
    std::string ext = fs::path(key).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& row : kMimeTypes)
        if (ext == row.extension) return row;
    return kUnknownType;
}

struct File {
    std::string key;  // "/index.html", "/assets/index-XXXX.js"
    fs::path path;
    std::string bytes;
    std::string compressed;
    const MimeRow* type = nullptr;
};

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    if (!in && !in.eof()) throw std::runtime_error("cannot read " + path.string());
    return out.str();
}

// "'sha256-BASE64'": the form a policy's script-src accepts.
std::string hash_source(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char text[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(text)) + "'";
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Does the attribute text of a <script ...> tag name a src attribute?
bool has_src_attribute(std::string_view attributes) {
    std::string low = lower(attributes);
    std::size_t at = 0;
    while (at < low.size()) {
        while (at < low.size() && (is_space(low[at]) || low[at] == '/')) ++at;
        std::size_t name_start = at;
        while (at < low.size() && !is_space(low[at]) && low[at] != '=' && low[at] != '/') ++at;
        std::string name = low.substr(name_start, at - name_start);
        while (at < low.size() && is_space(low[at])) ++at;
        if (at < low.size() && low[at] == '=') {
            ++at;
            while (at < low.size() && is_space(low[at])) ++at;
            if (at < low.size() && (low[at] == '"' || low[at] == '\'')) {
                char quote = low[at++];
                while (at < low.size() && low[at] != quote) ++at;
                ++at;
            } else {
                while (at < low.size() && !is_space(low[at])) ++at;
            }
        }
        if (name == "src") return true;
        if (name.empty() && at == name_start) ++at;
    }
    return false;
}

// The contents of every <script> element without src, byte for byte.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    std::string low = lower(html);
    std::size_t at = 0;
    while ((at = low.find("<script", at)) != std::string::npos) {
        std::size_t after_name = at + 7;
        if (after_name < low.size() && !is_space(low[after_name]) && low[after_name] != '>' && low[after_name] != '/') {
            at = after_name;
            continue;
        }
        // The tag ends at the first '>' outside quotes.
        std::size_t end = after_name;
        char quote = 0;
        for (; end < low.size(); ++end) {
            char c = low[end];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end >= low.size()) break;
        std::string_view attributes(html.data() + after_name, end - after_name);
        std::size_t body_start = end + 1;
        std::size_t close = low.find("</script", body_start);
        if (close == std::string::npos) break;
        if (!has_src_attribute(attributes)) out.push_back(html.substr(body_start, close - body_start));
        at = close + 8;
    }
    return out;
}

// A C++ string literal; octal escapes never swallow a following digit (at most three digits).
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

void compress(File& file) {
    std::size_t bound = BrotliEncoderMaxCompressedSize(file.bytes.size());
    if (bound == 0) bound = file.bytes.size() + 1024;
    file.compressed.resize(bound);
    std::size_t size = bound;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, file.type->mode, file.bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(file.bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(file.compressed.data())))
        throw std::runtime_error("brotli failed for " + file.key);
    file.compressed.resize(size);
}

// Writes only when the content changed, so an unchanged interface does not relink anything.
void write_if_changed(const fs::path& path, const std::string& content) {
    std::error_code ec;
    if (fs::exists(path, ec)) {
        std::string old = read_all(path);
        if (old == content) return;
    }
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: brindlex_embed DIST_FOLDER BLOB_OUT INDEX_CPP_OUT STAMP_OUT\n";
        return 2;
    }
    try {
        fs::path dist = fs::path(argv[1]);
        if (!fs::is_regular_file(dist / "index.html")) {
            std::cerr << "brindlex_embed: " << (dist / "index.html").string()
                      << " is missing (did the interface build?)\n";
            return 1;
        }
        std::vector<File> files;
        for (const auto& entry : fs::recursive_directory_iterator(dist)) {
            if (!entry.is_regular_file()) continue;
            File file;
            file.path = entry.path();
            file.key = "/" + fs::relative(entry.path(), dist).generic_string();
            file.type = &mime_for(file.key);
            files.push_back(std::move(file));
        }
        std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
        for (auto& file : files) file.bytes = read_all(file.path);

        // Quality 11 is slow on megabytes of script: one worker per core.
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        std::atomic<bool> failed{false};
        unsigned count = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), files.size()));
        for (unsigned i = 0; i < count; ++i)
            workers.emplace_back([&] {
                for (std::size_t at; (at = next++) < files.size();) {
                    try {
                        compress(files[at]);
                    } catch (const std::exception& e) {
                        std::cerr << "brindlex_embed: " << e.what() << "\n";
                        failed = true;
                    }
                }
            });
        for (auto& worker : workers) worker.join();
        if (failed) return 1;

        std::string blob;
        std::ostringstream index;
        index << "// Generated by tools/embed from the interface build: do not edit.\n"
              << "#include \"lib/embedded_table.h\"\n\n"
              << "namespace brindlex::embedded_table {\n\n"
              << "const Entry kEntries[] = {\n";
        std::vector<std::string> script_hashes;
        std::vector<std::pair<std::string, std::string>> inline_hashes;
        for (const auto& file : files) {
            index << "    {" << literal(file.key) << ", " << blob.size() << "u, " << file.compressed.size() << "u, "
                  << file.bytes.size() << "u, " << literal(file.type->mime) << "},\n";
            blob += file.compressed;
            std::string mime = file.type->mime;
            if (mime == "text/javascript") script_hashes.push_back(hash_source(file.bytes));
            if (mime == "text/html")
                for (const auto& script : inline_scripts(file.bytes))
                    inline_hashes.emplace_back(file.key, hash_source(script));
        }
        index << "    {nullptr, 0, 0, 0, nullptr},\n};\n"
              << "const std::size_t kEntryCount = " << files.size() << ";\n\n"
              << "const char* const kScriptHashes[] = {\n";
        for (const auto& hash : script_hashes) index << "    " << literal(hash) << ",\n";
        index << "    nullptr,\n};\n"
              << "const std::size_t kScriptHashCount = " << script_hashes.size() << ";\n\n"
              << "const InlineHash kInlineHashes[] = {\n";
        for (const auto& [page, hash] : inline_hashes)
            index << "    {" << literal(page) << ", " << literal(hash) << "},\n";
        index << "    {nullptr, nullptr},\n};\n"
              << "const std::size_t kInlineHashCount = " << inline_hashes.size() << ";\n\n"
              << "const std::size_t kBlobSize = " << blob.size() << ";\n\n"
              << "}  // namespace brindlex::embedded_table\n";

        write_if_changed(argv[2], blob);
        write_if_changed(argv[3], index.str());
        std::ofstream(argv[4], std::ios::trunc) << files.size() << "\n";
        std::size_t raw = 0;
        for (const auto& file : files) raw += file.bytes.size();
        std::cout << "brindlex_embed: " << files.size() << " files, " << raw << " bytes, " << blob.size()
                  << " compressed\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "brindlex_embed: " << e.what() << "\n";
        return 1;
    }
}
