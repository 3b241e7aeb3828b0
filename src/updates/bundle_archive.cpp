// libarchive behind unpack_archive and unpack_archive_file. The archive is read twice: the first
// reading lists every entry and checks the tree they make once unpacked, links among them
// followed, before anything is written; the second writes, entry by entry, an archive that must
// name the same entries in the same order.
#include "updates/bundle_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/fd.h"
#include "util/os_error.h"

namespace brindlex {
namespace {

namespace fs = std::filesystem;

// The kernel's own limit on links followed in one path lookup.
constexpr int kMaxLinksFollowed = 40;

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadFree>;

// One entry as the archive names it.
struct Entry {
    std::string name;                     // the entry's path as stored
    std::vector<std::string> parts;       // its components below the root
    unsigned type = 0;                    // AE_IFREG, AE_IFDIR or AE_IFLNK
    std::string link_target;              // a symbolic link's target as stored
    std::optional<std::string> hardlink;  // a hard link's target as stored
    std::vector<std::string> hardlink_parts;
};

std::vector<std::string> split(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t slash = path.find('/', from);
        if (slash == std::string_view::npos) slash = path.size();
        parts.emplace_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    return parts;
}

// Components of a relative path, "." dropped; nothing when it is absolute, empty or uses "..".
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    for (auto& part : split(path)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        parts.push_back(std::move(part));
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out;
}

// A link target stays inside when, read from the link's folder, it never climbs above the root.
bool climbs_out(const std::vector<std::string>& link_path, std::string_view target) {
    if (target.empty() || target.front() == '/') return true;
    long depth = static_cast<long>(link_path.size()) - 1;  // the folder holding the link
    for (const auto& part : split(target)) {
        if (part.empty() || part == ".") continue;
        depth += part == ".." ? -1 : 1;
        if (depth < 0) return true;
    }
    return false;
}

// The links of the unpacked tree, by path below the root: the last entry of a name wins, as it
// does on disk.
using Links = std::unordered_map<std::string, std::string>;

// Follows `target` from the folder `from` through the tree's links, as the kernel would once the
// tree is on disk. A name that is no link of the tree is taken as a folder, whether it will exist
// or not. False when the walk climbs above the root, meets an absolute target or does not end.
bool resolves_inside(const Links& links, std::vector<std::string> from, std::string_view target) {
    std::deque<std::string> left;
    for (auto& part : split(target)) left.push_back(std::move(part));
    int followed = 0;
    while (!left.empty()) {
        std::string part = std::move(left.front());
        left.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (from.empty()) return false;
            from.pop_back();
            continue;
        }
        from.push_back(std::move(part));
        auto link = links.find(joined(from, from.size()));
        if (link == links.end()) continue;
        from.pop_back();
        if (++followed > kMaxLinksFollowed || link->second.empty() || link->second.front() == '/') return false;
        auto more = split(link->second);
        left.insert(left.begin(), more.begin(), more.end());
    }
    return true;
}

// The refusals that need the whole list: a link that leads outside through other links, and an
// entry that would be written through a link, over one, or as a hard link to one.
std::optional<std::string> first_unsafe(const std::vector<Entry>& entries) {
    Links links;
    for (const auto& e : entries)
        if (e.type == AE_IFLNK && !e.hardlink) links[joined(e.parts, e.parts.size())] = e.link_target;
    auto through_link = [&](const std::vector<std::string>& parts, std::size_t count) {
        for (std::size_t n = 1; n <= count; ++n)
            if (links.count(joined(parts, n))) return true;
        return false;
    };
    for (const auto& e : entries) {
        bool is_link = e.type == AE_IFLNK && !e.hardlink;
        // A later link of the same name replaces a link; anything else at a link's name is refused.
        if (through_link(e.parts, e.parts.size() - (is_link ? 1 : 0))) return e.name;
        if (e.hardlink && through_link(e.hardlink_parts, e.hardlink_parts.size())) return *e.hardlink;
        if (is_link) {
            std::vector<std::string> folder(e.parts.begin(), e.parts.end() - 1);
            if (!resolves_inside(links, folder, e.link_target)) return e.name;
        }
    }
    return std::nullopt;
}

// Reads one entry's header into `out`, with the checks that need only the entry itself; the
// text is the refusal. The archive's own root entry gives nothing.
std::optional<std::string> read_entry(archive_entry* entry, const UnpackTexts& texts, std::optional<Entry>& out) {
    out.reset();
    std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    auto parts = safe_components(name);
    if (!parts) {
        if (name == "." || name == "./") return std::nullopt;
        return std::string(texts.unsafe_path) + name;
    }
    Entry e;
    e.name = name;
    e.parts = std::move(*parts);
    e.type = archive_entry_filetype(entry);
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        auto link_parts = safe_components(hardlink);
        if (!link_parts) return std::string(texts.unsafe_path) + hardlink;
        e.hardlink = hardlink;
        e.hardlink_parts = std::move(*link_parts);
    } else if (e.type == AE_IFLNK) {
        const char* points_to = archive_entry_symlink(entry);
        e.link_target = points_to ? points_to : "";
        if (climbs_out(e.parts, e.link_target)) return std::string(texts.unsafe_path) + name + " -> " + e.link_target;
    } else if (e.type != AE_IFREG && e.type != AE_IFDIR) {
        return std::string(texts.odd_entry) + name;
    }
    out = std::move(e);
    return std::nullopt;
}

bool same_entry(const Entry& a, const Entry& b) {
    return a.name == b.name && a.type == b.type && a.link_target == b.link_target && a.hardlink == b.hardlink;
}

using OpenReader = std::function<Result<Reader>()>;

// The first reading: every entry, checked alone and then as a tree.
Result<std::vector<Entry>> survey(const OpenReader& open, const UnpackTexts& texts) {
    Reader reader = TRY(open());
    std::vector<Entry> entries;
    archive_entry* header = nullptr;
    while (true) {
        int status = archive_read_next_header(reader.get(), &header);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return fail(std::string(texts.unreadable));
        std::optional<Entry> entry;
        if (auto refusal = read_entry(header, texts, entry)) return fail(std::move(*refusal));
        if (entry) entries.push_back(std::move(*entry));
        if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) return fail(std::string(texts.unreadable));
    }
    if (auto unsafe = first_unsafe(entries)) return fail(std::string(texts.unsafe_path) + *unsafe);
    return entries;
}

// The second reading: writes the entries the survey checked below `root`.
Result<void> write_entries(const OpenReader& open, const std::vector<Entry>& expected, const fs::path& root,
                           const UnpackTexts& texts) {
    auto write_failed = [&](archive* a) {
        return fail(std::string(texts.write_failed) +
                    (archive_error_string(a) ? archive_error_string(a) : "unknown error"));
    };
    Reader reader = TRY(open());
    std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    std::size_t next = 0;
    archive_entry* header = nullptr;
    while (true) {
        int status = archive_read_next_header(reader.get(), &header);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return fail(std::string(texts.unreadable));
        std::optional<Entry> entry;
        if (auto refusal = read_entry(header, texts, entry)) return fail(std::move(*refusal));
        if (!entry) continue;
        // The archive is read again from the start: it must be the one that was checked.
        if (next >= expected.size() || !same_entry(*entry, expected[next])) return fail(std::string(texts.unreadable));
        ++next;

        fs::path target = root;
        for (const auto& p : entry->parts) target /= p;
        if (entry->hardlink) {
            fs::path link_target = root;
            for (const auto& p : entry->hardlink_parts) link_target /= p;
            archive_entry_set_hardlink(header, link_target.c_str());
        }
        archive_entry_set_pathname(header, target.c_str());
        if (archive_write_header(writer.get(), header) < ARCHIVE_WARN) return write_failed(writer.get());
        if (archive_entry_size(header) > 0 || !archive_entry_size_is_set(header)) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    return write_failed(writer.get());
            }
            if (status != ARCHIVE_EOF) return fail(std::string(texts.unreadable));
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return write_failed(writer.get());
    }
    if (next != expected.size()) return fail(std::string(texts.unreadable));
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return write_failed(writer.get());
    return {};
}

Result<void> unpack_entries(const OpenReader& open, const fs::path& root, const UnpackTexts& texts) {
    auto entries = TRY(survey(open, texts));
    return write_entries(open, entries, root, texts);
}

Reader new_reader(ArchiveFormat format) {
    Reader reader(archive_read_new());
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
    auto open = [&]() -> Result<Reader> {
        Reader reader = new_reader(options.format);
        if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
            return fail(std::string(options.texts.unreadable));
        return reader;
    };
    return unpack_entries(open, root, options.texts);
}

Result<void> unpack_archive_file(const std::string& path, const std::string& into, const UnpackOptions& options) {
    fs::path root = TRY(canonical_root(into, options.texts));
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return os_error(errno);
    auto open = [&]() -> Result<Reader> {
        if (::lseek(fd.get(), 0, SEEK_SET) != 0) return os_error(errno);
        Reader reader = new_reader(options.format);
        // libarchive seeks in a regular file itself, so a ZIP is read from its central directory.
        if (archive_read_open_fd(reader.get(), fd.get(), 1 << 16) != ARCHIVE_OK)
            return fail(std::string(options.texts.unreadable));
        return reader;
    };
    return unpack_entries(open, root, options.texts);
}

}  // namespace brindlex
