// The archive unpacker on its own, for both formats and both ways in (bytes in memory, a file read
// in blocks): archives whose links lead out of the tree only once followed through the archive's
// other links, and entries written through or over a link, are refused before anything is
// written; links that stay inside unpack as they are.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/archives.h"
#include "support/test_support.h"
#include "updates/bundle_archive.h"

namespace fs = std::filesystem;
using brindlex::ArchiveFormat;
using brindlex::test::ArchiveKind;
using brindlex::test::TempDir;

namespace {

struct Way {
    const char* name;
    ArchiveKind kind;
    bool from_file;
};
constexpr Way kWays[] = {
    {"tar.gz in memory", ArchiveKind::TarGz, false},
    {"tar.gz file", ArchiveKind::TarGz, true},
    {"ZIP in memory", ArchiveKind::Zip, false},
    {"ZIP file", ArchiveKind::Zip, true},
};

brindlex::Result<void> unpack(const Way& way, const TempDir& dir, const std::string& bytes, const std::string& into) {
    brindlex::UnpackOptions options{way.kind == ArchiveKind::Zip ? ArchiveFormat::Zip : ArchiveFormat::TarGzip,
                                    brindlex::kToolArchiveTexts};
    if (!way.from_file) return brindlex::unpack_archive(bytes, into, options);
    std::string file = dir / "archive";
    brindlex::test::write_file(file, bytes);
    return brindlex::unpack_archive_file(file, into, options);
}

}  // namespace

TEST(BundleArchive, LinksThatLeadOutOnceFollowedAreRefusedBeforeAnythingIsWritten) {
    for (const auto& way : kWays) {
        TempDir dir;
        std::string outside = dir / "outside";
        for (const auto& c : brindlex::test::hostile_archives("", outside)) {
            if (c.tar_only && way.kind == ArchiveKind::Zip) continue;
            SCOPED_TRACE(std::string(way.name) + ": " + c.name);
            std::string into = dir / "into";
            fs::remove_all(into);
            fs::create_directory(into);
            auto result = unpack(way, dir, brindlex::test::make_archive(way.kind, c.entries), into);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.message(), "The archive holds an unsafe path: " + c.refused);
            EXPECT_TRUE(fs::is_empty(into));
            EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
        }
    }
}

TEST(BundleArchive, LinksThatStayInsideUnpackAsTheyAre) {
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        TempDir dir;
        std::string into = dir / "into";
        fs::create_directory(into);
        auto result = unpack(way, dir, brindlex::test::make_archive(way.kind, brindlex::test::benign_links("")), into);
        ASSERT_TRUE(result) << result.message();
        EXPECT_EQ(fs::read_symlink(into + "/current"), "lib/deep");
        EXPECT_EQ(fs::read_symlink(into + "/lib/deep/home"), "../..");
        EXPECT_EQ(fs::read_symlink(into + "/round"), "current/home/current/data.txt");
        EXPECT_EQ(brindlex::test::read_file(into + "/round"), "data");
        EXPECT_EQ(fs::read_symlink(into + "/later"), "lib/not-yet/made");
        EXPECT_EQ(fs::read_symlink(into + "/again"), "current/..");
        EXPECT_EQ(fs::canonical(into + "/again"), fs::canonical(into + "/lib"));
    }
}
