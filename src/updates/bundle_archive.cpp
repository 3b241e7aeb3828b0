// libarchive behind unpack_archive and unpack_archive_file. Paths are checked here before libarchive writes anything,
// and every link is checked once more after the whole archive is on disk, when chains of links
// can be resolved for real.
#include "updates/bundle_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "util/fd.h"
#include "util/os_error.h"

namespace brindlex {
namespace {

namespace fs = std::filesystem;

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Components of a relative path, "." dropped; nothing when it is absolute, empty or uses "..".
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& part : fs::path(path)) {
        std::string p = part.string();
        if (p.empty() || p == ".") continue;
        if (p == "..") return std::nullopt;
        parts.push_back(p);
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

// A link target stays inside when, read from the link's folder, it never climbs above the root.
bool link_stays_inside(const std::vector<std::string>& link_path, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    long depth = static_cast<long>(link_path.size()) - 1;  // the folder holding the link
    for (const auto& part : fs::path(target)) {
        std::string p = part.string();
        if (p.empty() || p == ".") continue;
        depth += p == ".." ? -1 : 1;
        if (depth < 0) return false;
    }
    return true;
}

bool is_inside(const fs::path& root, const fs::path& path) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p)
        if (p == path.end() || *r != *p) return false;
    return true;
}

// Reads every entry of an opened reader into `root`, with the checks above.
Result<void> unpack_entries(archive* reader, const fs::path& root, const UnpackTexts& texts) {
    auto unsafe = [&](std::string_view path) { return fail(std::string(texts.unsafe_path) + std::string(path)); };
    auto write_failed = [&](archive* a) {
        return fail(std::string(texts.write_failed) + (archive_error_string(a) ? archive_error_string(a) : "unknown error"));
    };
    std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    std::vector<fs::path> links;
    archive_entry* entry = nullptr;
    while (true) {
        int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return fail(std::string(texts.unreadable));

        std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        auto parts = safe_components(name);
        if (!parts) {
            if (name == "." || name == "./") continue;  // the archive's own root entry
            return unsafe(name);
        }
        fs::path target = root;
        for (const auto& p : *parts) target /= p;

        auto type = archive_entry_filetype(entry);
        const char* hardlink = archive_entry_hardlink(entry);
        if (hardlink) {
            auto link_parts = safe_components(hardlink);
            if (!link_parts) return unsafe(hardlink);
            fs::path link_target = root;
            for (const auto& p : *link_parts) link_target /= p;
            archive_entry_set_hardlink(entry, link_target.c_str());
        } else if (type == AE_IFLNK) {
            const char* points_to = archive_entry_symlink(entry);
            if (!points_to || !link_stays_inside(*parts, points_to)) return unsafe(name + " -> " + (points_to ? points_to : ""));
            links.push_back(target);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return fail(std::string(texts.odd_entry) + name);
        }
        archive_entry_set_pathname(entry, target.c_str());
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return write_failed(writer.get());
        if (archive_entry_size(entry) > 0 || !archive_entry_size_is_set(entry)) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while ((status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    return write_failed(writer.get());
            }
            if (status != ARCHIVE_EOF) return fail(std::string(texts.unreadable));
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return write_failed(writer.get());
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return write_failed(writer.get());

    std::error_code ec;
    for (const auto& link : links) {
        fs::path resolved = fs::canonical(link, ec);
        if (!ec && !is_inside(root, resolved)) return unsafe(link.lexically_relative(root).string());
    }
    return {};
}

std::unique_ptr<archive, ReadFree> new_reader(ArchiveFormat format) {
    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    if (format == ArchiveFormat::Zip) {
        archive_read_support_format_zip(reader.get());
    } else {
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_tar(reader.get());
    }
    return reader;
}

Result<fs::path> canonical_root(const std::string& into, const UnpackTexts& texts) {
    std::error_code ec;
    fs::path root = fs::canonical(into, ec);
    if (ec) return fail(std::string(texts.write_failed) + ec.message());
    return root;
}

}  // namespace

Result<void> unpack_archive(std::string_view bytes, const std::string& into, const UnpackOptions& options) {
    fs::path root = TRY(canonical_root(into, options.texts));
    auto reader = new_reader(options.format);
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return fail(std::string(options.texts.unreadable));
    return unpack_entries(reader.get(), root, options.texts);
}

Result<void> unpack_archive_file(const std::string& path, const std::string& into, const UnpackOptions& options) {
    fs::path root = TRY(canonical_root(into, options.texts));
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return os_error(errno);
    auto reader = new_reader(options.format);
    // libarchive seeks in a regular file itself, so a ZIP is read from its central directory.
    if (archive_read_open_fd(reader.get(), fd.get(), 1 << 16) != ARCHIVE_OK)
        return fail(std::string(options.texts.unreadable));
    return unpack_entries(reader.get(), root, options.texts);
}

}  // namespace brindlex
