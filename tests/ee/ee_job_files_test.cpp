// The files a job writes: new files only, streamed copies (also of boards past the 64 MiB report
// limit), what a copy refuses, and the comparison of paths by components.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "ee/job_files.h"
#include "support/test_support.h"

namespace brindlex::ee {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Success becomes the empty string, so one EXPECT_EQ checks both that a call succeeded and, when
// it failed, the exact error text.
std::string outcome(const Result<void>& result) { return result.ok() ? "" : result.message(); }

// The mask keeps the permission, set-id and sticky bits and drops the file type. A failed stat
// gives 0, so a missing file cannot pass a check for 0600.
unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Repeated and trailing slashes and inner "." components do not count, but a leading "." does, so
// "./a" differs from "a". ".." is not resolved, so "/a/../b" is not "/b", and case matters.
TEST(PathsEqual, ComponentsDecide) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"/a/b", "/a/b", true},   {"/a/b/", "/a/b", true}, {"/a//b", "/a/b", true},
        {"/a/./b", "/a/b", true}, {"a/b", "a/b/.", true},  {"", "", true},
        {"/a/b", "a/b", false},   {"./a", "a", false},     {"/a/../b", "/b", false},
        {"/a/b", "/a/B", false},  {"/", "//", true},       {"/usr/bin/zip", "/usr//bin/zip/", true},
    };
    // Each pair is tried in both orders, since the comparison must be symmetric.
    for (const auto& c : cases) {
        EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
        EXPECT_EQ(paths_equal(c.b, c.a), c.equal) << c.b << " ~ " << c.a;
    }
}

TEST(PathPieces, NamesAndExtensions) {
    EXPECT_EQ(file_name_of("/p/board.kicad_pcb"), "board.kicad_pcb");
    EXPECT_EQ(file_name_of("/p/board.kicad_pcb/"), "board.kicad_pcb");
    // A path ending in ".." has no file name and gives an empty string.
    EXPECT_EQ(file_name_of("/p/.."), "");
    EXPECT_EQ(file_name_of("/"), "");
    EXPECT_EQ(with_extension("/p/BOARD.KICAD_PCB", "kicad_sch"), "/p/BOARD.kicad_sch");
    EXPECT_EQ(with_extension("/p/a.b/board", "kicad_pro"), "/p/a.b/board.kicad_pro");
    // A leading dot belongs to the name, so the extension is appended here. Below, only the part
    // after the last dot is replaced, and "v1.2" stays whole.
    EXPECT_EQ(with_extension("/p/.hidden", "kicad_dru"), "/p/.hidden.kicad_dru");
    EXPECT_EQ(with_extension("/p/v1.2.kicad_pcb", "kicad_sch"), "/p/v1.2.kicad_sch");
}

TEST(WriteNewFile, CreatesOnlyNewFilesWithMode0600) {
    TempDir dir;
    std::string path = dir / "new.txt";
    EXPECT_EQ(outcome(write_new_file(path, "first")), "");
    EXPECT_EQ(read_file(path), "first");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(outcome(write_new_file(path, "second")), "File exists (os error 17)");
    EXPECT_EQ(read_file(path), "first");
    // A dangling link is something there too, and its target is not created.
    std::filesystem::create_symlink(dir / "target", dir / "dangling");
    EXPECT_EQ(outcome(write_new_file(dir / "dangling", "x")), "File exists (os error 17)");
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
    // The parent folder must already exist; it is not created on the way.
    EXPECT_EQ(outcome(write_new_file(dir / "missing/x", "x")), "No such file or directory (os error 2)");
}

TEST(CopyFileInto, StreamsRegularFilesAndRefusesTheRest) {
    TempDir dir;
    std::string into = dir / "into";
    std::filesystem::create_directories(into);
    // The source is 0644 and the copy is expected to be 0600, so the source's mode must not carry
    // over.
    write_file(dir / "board.kicad_pcb", "(kicad_pcb)", 0644);
    EXPECT_EQ(outcome(copy_file_into(dir / "board.kicad_pcb", into)), "");
    EXPECT_EQ(read_file(into + "/board.kicad_pcb"), "(kicad_pcb)");
    EXPECT_EQ(mode_of(into + "/board.kicad_pcb"), 0600u);
    EXPECT_EQ(outcome(copy_file_into(dir / "board.kicad_pcb", into)), "File exists (os error 17)");

    std::filesystem::create_symlink(dir / "board.kicad_pcb", dir / "link.kicad_pcb");
    // The link points at a regular file that was copied above without trouble, so it is the link
    // itself that is refused.
    EXPECT_EQ(outcome(copy_file_into(dir / "link.kicad_pcb", into)), "Too many levels of symbolic links (os error 40)");
    ASSERT_EQ(::mkfifo((dir / "fifo.kicad_pcb").c_str(), 0600), 0);
    // Nothing ever writes to this FIFO, so a copy that waited for a writer would hang the test.
    EXPECT_EQ(outcome(copy_file_into(dir / "fifo.kicad_pcb", into)), "Preview supports files up to 64 MiB.");
    EXPECT_EQ(outcome(copy_file_into(dir / "gone.kicad_pcb", into)), "No such file or directory (os error 2)");
    EXPECT_EQ(outcome(copy_file_into(dir.path() + "/..", into)), "No filename");
    EXPECT_FALSE(std::filesystem::exists(into + "/link.kicad_pcb"));
    EXPECT_FALSE(std::filesystem::exists(into + "/fifo.kicad_pcb"));
}

// KiCad's vme-wren demo board is larger than the 64 MiB a report may be; a copy takes it whole.
TEST(CopyFileInto, ABoardPastTheReportLimitIsCopiedWhole) {
    const std::string board = "/usr/share/kicad/demos/vme-wren/vme-wren.kicad_pcb";
    // Guards the premise: the board must exceed 67,108,864 bytes, or the copy would prove nothing
    // about the limit.
    ASSERT_GT(std::filesystem::file_size(board), 64u * 1024 * 1024);
    TempDir dir;
    EXPECT_EQ(outcome(copy_file_into(board, dir.path())), "");
    EXPECT_EQ(std::filesystem::file_size(dir / "vme-wren.kicad_pcb"), std::filesystem::file_size(board));
    EXPECT_EQ(read_file(dir / "vme-wren.kicad_pcb"), read_file(board));
}

}  // namespace
}  // namespace brindlex::ee
