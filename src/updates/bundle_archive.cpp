// libarchive behind unpack_archive. Paths are checked here before libarchive writes anything,
// and every link is checked once more after the whole archive is on disk, when chains of links
// can be resolved for real.
#include "updates/bundle_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace brindlex {
namespace {

namespace fs = std::filesystem;

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

Error unsafe(std::string_view path) { return fail("The update archive holds an unsafe path: " + std::string(path)); }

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

}  // namespace

Result<void> unpack_archive(std::string_view bytes, const std::string& into) {
    std::error_code ec;
    fs::path root = fs::canonical(into, ec);
    if (ec) return fail("could not unpack the update: " + ec.message());

    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return fail("invalid updater binary format");

    std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    std::vector<fs::path> links;
    archive_entry* entry = nullptr;
    while (true) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return fail("invalid updater binary format");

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
            return fail("The update archive holds an entry that is not a file, folder or link: " + name);
        }
        archive_entry_set_pathname(entry, target.c_str());
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return fail(std::string("could not unpack the update: ") + archive_error_string(writer.get()));
        if (archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    return fail(std::string("could not unpack the update: ") + archive_error_string(writer.get()));
            }
            if (status != ARCHIVE_EOF) return fail("invalid updater binary format");
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return fail(std::string("could not unpack the update: ") + archive_error_string(writer.get()));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return fail(std::string("could not unpack the update: ") + archive_error_string(writer.get()));

    for (const auto& link : links) {
        fs::path resolved = fs::canonical(link, ec);
        if (!ec && !is_inside(root, resolved)) return unsafe(link.lexically_relative(root).string());
    }
    return {};
}

}  // namespace brindlex
