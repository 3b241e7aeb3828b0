// Archives made at test time with libarchive (gzip-compressed tar or ZIP) from a list of
// entries, reading a ZIP's entries back, and the hostile archives the unpacker must refuse: links
// that lead out of the unpacked tree only once they are followed through other links of the
// archive, and entries written through or over a link.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brindlex::test {

// One entry of a test archive.
struct Entry {
    enum Kind { File, Folder, Symlink, Hardlink, Fifo } kind;
    std::string path;
    std::string content = {};  // file content, or the link target
    int mode = 0644;
};

enum class ArchiveKind { TarGz, Zip };

inline std::string make_archive(ArchiveKind kind, const std::vector<Entry>& entries) {
    archive* writer = archive_write_new();
    if (kind == ArchiveKind::TarGz) {
        archive_write_add_filter_gzip(writer);
        archive_write_set_format_pax_restricted(writer);
    } else {
        archive_write_set_format_zip(writer);
    }
    std::vector<char> buffer(64 << 20);
    size_t used = 0;
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, e.mode);
        archive_entry_set_mtime(entry, 1767323045, 0);
        switch (e.kind) {
            case Entry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case Entry::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case Entry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.content.c_str());
                break;
            case Entry::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.content.c_str());
                break;
            case Entry::Fifo:
                archive_entry_set_filetype(entry, AE_IFIFO);
                break;
        }
        archive_write_header(writer, entry);
        if (e.kind == Entry::File) archive_write_data(writer, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return std::string(buffer.data(), used);
}

// The files, folders and links of a ZIP, in order.
inline std::vector<Entry> zip_entries(const std::string& bytes) {
    std::vector<Entry> entries;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    archive_read_open_memory(reader, bytes.data(), bytes.size());
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        Entry e{Entry::File, archive_entry_pathname(entry), "", static_cast<int>(archive_entry_perm(entry))};
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            e.kind = Entry::Folder;
        } else if (archive_entry_filetype(entry) == AE_IFLNK) {
            e.kind = Entry::Symlink;
            e.content = archive_entry_symlink(entry);
        } else {
            char block[8192];
            for (la_ssize_t n; (n = archive_read_data(reader, block, sizeof block)) > 0;) e.content.append(block, n);
        }
        entries.push_back(std::move(e));
    }
    archive_read_free(reader);
    return entries;
}

inline std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// An archive the unpacker refuses, naming `refused` after its unsafe-path text.
struct HostileArchive {
    std::string name;
    std::vector<Entry> entries;
    std::string refused;
    bool tar_only = false;  // ZIP has no hard links
};

// Hostile entries placed in the folder `top` ("" for the archive's root, or "Folder/") of an
// archive that is unpacked into a folder at most 13 levels below "/". Every link target reads,
// taken lexically from the link's own folder, as a path inside the tree; only following the
// archive's other links shows where it leads. Each points at a place below `outside` (an
// absolute path that must never come into being), or at a folder that does not exist yet.
inline std::vector<HostileArchive> hostile_archives(const std::string& top, const std::string& outside) {
    // ".." enough times to leave the unpacked tree from `top`.
    const std::string climb = repeat("../", 1 + static_cast<int>(std::count(top.begin(), top.end(), '/')));
    const std::string t = top;
    return {
        {"a link to '.' and a link that climbs through it",
         {{Entry::Symlink, t + "l1", "."},
          {Entry::Symlink, t + "up", repeat("l1/", 13) + repeat("../", 13) + outside.substr(1) + "/x"}},
         t + "up"},
        {"a chain through several links",
         {{Entry::Folder, t + "f1/", "", 0755},
          {Entry::Symlink, t + "f1/back", ".."},
          {Entry::Folder, t + "f2/", "", 0755},
          {Entry::Symlink, t + "f2/via", "../f1/back/f1/back"},
          {Entry::Symlink, t + "out", "f2/via/" + climb + "some-new-folder/x"}},
         t + "out"},
        {"a link to a link that a later entry replaces",
         {{Entry::Symlink, t + "b", "sub/deep"},
          {Entry::Folder, t + "sub/deep/", "", 0755},
          {Entry::Symlink, t + "a", "b/" + climb + "some-new-folder/x"},
          {Entry::Symlink, t + "b", "."}},
         t + "a"},
        {"a link, then a file of the same name",
         {{Entry::File, t + "notes.txt", "notes"},
          {Entry::Symlink, t + "same", "notes.txt"},
          {Entry::File, t + "same", "written over the link"}},
         t + "same"},
        {"an entry under a link's name",
         {{Entry::Folder, t + "real/", "", 0755},
          {Entry::Symlink, t + "lk", "real"},
          {Entry::File, t + "lk/evil.txt", "through the link"}},
         t + "lk/evil.txt"},
        {"a hard link to a link",
         {{Entry::Folder, t + "sub/", "", 0755},
          {Entry::Symlink, t + "sub/t", climb + "some-new-folder/x"},
          {Entry::Hardlink, t + "h", t + "sub/t"}},
         t + "sub/t",
         /*tar_only=*/true},
    };
}

// Links that all stay inside the tree, some only once followed: none may be refused.
inline std::vector<Entry> benign_links(const std::string& top) {
    const std::string t = top;
    return {{Entry::Folder, t + "lib/deep/", "", 0755},
            {Entry::File, t + "lib/deep/data.txt", "data"},
            {Entry::Symlink, t + "current", "lib/deep"},
            {Entry::Symlink, t + "lib/deep/home", "../.."},
            {Entry::Symlink, t + "round", "current/home/current/data.txt"},
            {Entry::Symlink, t + "later", "lib/not-yet/made"},
            {Entry::Symlink, t + "again", "lib"},
            {Entry::Symlink, t + "again", "current/.."}};
}

}  // namespace brindlex::test
