// Unpacking a downloaded archive into a folder of ours: the application's update (gzip-compressed
// tar, held in memory) and the electrical tools' downloads (ZIP or gzip-compressed tar, read from
// the file).
#pragma once

#include <string>
#include <string_view>

#include "lib/result.h"

namespace brindlex {

enum class ArchiveFormat { TarGzip, Zip };

// The texts a refusal is reported with; each "...: " text is followed by the entry's path or
// the library's reason. The defaults are the updater's.
struct UnpackTexts {
    std::string_view unsafe_path = "The update archive holds an unsafe path: ";
    std::string_view odd_entry = "The update archive holds an entry that is not a file, folder or link: ";
    std::string_view unreadable = "invalid updater binary format";
    std::string_view write_failed = "could not unpack the update: ";
};

// The electrical tools' wording.
inline constexpr UnpackTexts kToolArchiveTexts{
    "The archive holds an unsafe path: ",
    "The archive holds an entry that is not a file, folder or link: ",
    "The archive is damaged or is not the expected kind of archive.",
    "Couldn’t unpack the archive: ",
};

struct UnpackOptions {
    ArchiveFormat format = ArchiveFormat::TarGzip;
    UnpackTexts texts = {};
};

// Writes the archive's entries below `into` (an existing, empty folder). Refuses the whole
// archive, before writing anything, for an absolute path, a ".." component, an entry that is
// not a file, folder or link, a link whose target, followed through the archive's own links
// (missing targets included), is absolute or climbs out of `into`, and an entry whose path
// passes through a link, that is not itself a link but stands at a link's name, or that is a
// hard link to a link. What a later failure (a damaged entry, a full disk) leaves written stays
// for the caller to remove. Owners are never restored; permissions and times are.
Result<void> unpack_archive(std::string_view archive, const std::string& into, const UnpackOptions& options = {});

// The same for an archive file, read in blocks (never whole into memory). A link at `archive`
// is not followed.
Result<void> unpack_archive_file(const std::string& archive, const std::string& into,
                                 const UnpackOptions& options = {});

}  // namespace brindlex
