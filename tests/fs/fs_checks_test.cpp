// The project path checks under attack: links in and out, "..", prefix siblings, git metadata
// in any case, NUL bytes, FIFOs and devices, through the commands that apply them; and a folder
// swapped for a link to outside while reads and saves run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "fs/path_checks.h"
#include "fs/workspace_rule.h"
#include "platform/open_beneath.h"
#include "support/fs_fixture.h"
#include "support/test_support.h"
#include "util/fd_io.h"
#include "util/os_error.h"
#include "util/regular_file.h"

namespace brindlex {
namespace {

using json = nlohmann::json;
using test::file_command;
using test::make_dir;
using test::make_link;
using test::write_file;

// Paths that try to leave a project go through the file commands and the resolvers below them, and
// the exact replies are compared. Each test builds its own Tree, a project with links, pipes and
// git folders beside files that hold "SECRET", so any such text in a reply means that a read got
// outside. Most expectations are tables with one string column that holds either the good answer
// or the failure text. One test adds a thread that keeps replacing a folder while commands run,
// and the last compares two openers that work from a folder descriptor.
constexpr const char* kOk = "ok";

// dir/proj is the project; dir/secret.txt, dir/outdir and dir/proj2 lie outside it.
struct Tree {
    test::TempDir dir;
    // Made canonical because the tables compare resolved paths with strings built from it; a link
    // in the temporary path would make right answers look wrong. It reads dir, so dir has to be
    // declared first.
    std::string base = test::real(dir.path());
    std::string proj = base + "/proj";
    Tree() {
        make_dir(proj);
        write_file(proj + "/in.txt", "inside");
        make_dir(proj + "/sub");
        write_file(proj + "/sub/in.txt", "inside");
        write_file(base + "/secret.txt", "SECRET");
        make_dir(base + "/outdir");
        write_file(base + "/outdir/x.txt", "SECRET");
        // The name starts with "proj", so a containment test by bare string prefix would take
        // proj2/x.txt for a file of the project.
        make_dir(base + "/proj2");
        write_file(base + "/proj2/x.txt", "SECRET");
        // Two links to the same inner file, one relative and one absolute, since the absolute one
        // looks like a path of its own until it is resolved.
        make_link("in.txt", proj + "/link_in");
        make_link(proj + "/in.txt", proj + "/abs_link_in");
        make_link("../secret.txt", proj + "/link_out");
        make_link("../outdir", proj + "/dirlink_out");
        make_link("sub", proj + "/dirlink_in");
        // Two separate folders that differ only in case, which relies on a case-sensitive file
        // system. Both must count as git metadata.
        make_dir(proj + "/.GIT");
        write_file(proj + "/.GIT/config", "[core]");
        make_dir(proj + "/.git");
        write_file(proj + "/.git/HEAD", "ref: refs/heads/main");
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
        // command that opened it in blocking mode would hang the test.
        EXPECT_EQ(::mkfifo((proj + "/pipe.png").c_str(), 0644), 0);
        // The second pipe differs only in its suffix: fs_image turns away .txt by its format,
        // while .png gets as far as the file type.
        EXPECT_EQ(::mkfifo((proj + "/pipe.txt").c_str(), 0644), 0);
        // Reading this device never reaches an end, so the refusal has to come before any attempt
        // to read it whole.
        make_link("/dev/zero", proj + "/zero.png");
    }
};

// Cuts the four characters of "ERR:" and keeps the message; any other reply becomes "ok", so the
// tables need not spell out file contents.
std::string outcome(const std::string& reply) { return reply.rfind("ERR:", 0) == 0 ? reply.substr(4) : kOk; }

TEST(ProjectPathChecks, AttackTableOverReadImageAndSave) {
    Tree t;
    const std::string& p = t.proj;
    const std::string missing = os_error_text(ENOENT);
    // The rows also fix the order of the checks in fs_image: a missing file, an outside path and
    // git metadata are reported before the format, and the format before the file type. Saving is
    // stricter than reading, as a link to an inner file may be read but not saved through, though
    // a linked inner folder on the way is fine. The NUL row has 25 bytes, 7 + 1 + 17; cut at the
    // NUL it would name the permitted in.txt.
    struct Case {
        std::string path;
        std::string read;   // fs_read
        std::string image;  // fs_image
        std::string save;   // fs_save with the file's own content as `expected`
    } cases[] = {
        {p + "/in.txt", kOk, "Unsupported image format", kOk},
        {p + "/sub/../in.txt", kOk, "Unsupported image format", kOk},
        {p + "/link_in", kOk, "Unsupported image format", kSaveElsewhere},
        {p + "/abs_link_in", kOk, "Unsupported image format", kSaveElsewhere},
        {p + "/dirlink_in/in.txt", kOk, "Unsupported image format", kOk},
        {p + "/link_out", kReadOutside, kReadOutside, kSaveOutside},
        {p + "/dirlink_out/x.txt", kReadOutside, kReadOutside, kSaveOutside},
        {p + "/../secret.txt", kReadOutside, kReadOutside, kSaveOutside},
        {t.base + "/proj2/x.txt", kReadOutside, kReadOutside, kSaveOutside},
        {p + "/.GIT/config", kReadGit, kReadGit, kSaveElsewhere},
        {p + "/.git/HEAD", kReadGit, kReadGit, kSaveElsewhere},
        {p + "/.GIT", kReadGit, kReadGit, kSaveElsewhere},
        {p + std::string("/in.txt\0/../../secret.txt", 25), kReadOutside, kReadOutside, kSaveOutside},
        {p + "/pipe.png", "Only regular files can be opened", "Expected a regular storage file",
         "Only writable files with a single link can be saved here"},
        {p + "/pipe.txt", "Only regular files can be opened", "Unsupported image format",
         "Only writable files with a single link can be saved here"},
        {p + "/zero.png", kReadOutside, kReadOutside, kSaveOutside},
        {p + "/sub", "Only regular files can be opened", "Unsupported image format",
         "Only writable files with a single link can be saved here"},
        {p + "/missing.txt", missing, missing, missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(outcome(file_command("fs_read", {{"path", c.path}, {"root", p}})), c.read);
        EXPECT_EQ(outcome(file_command("fs_image", {{"root", p}, {"path", c.path}})), c.image);
        // Expected and new text are both "inside", so a save that succeeds leaves the content as
        // it was and later rows that reach the same file through another path still match.
        EXPECT_EQ(outcome(file_command("fs_save",
                                       {{"root", p}, {"path", c.path}, {"expected", "inside"}, {"text", "inside"}})),
                  c.save);
    }
    // Nothing outside was touched, and no save left a temporary file anywhere.
    EXPECT_EQ(test::read_file(t.base + "/secret.txt"), "SECRET");
    EXPECT_EQ(test::read_file(t.base + "/outdir/x.txt"), "SECRET");
    // The project, its subfolder and both outside folders are searched.
    for (const auto& folder : {p, p + "/sub", t.base, t.base + "/outdir"})
        EXPECT_EQ(test::save_temporaries(folder), 0u) << folder;
}

TEST(ProjectPathChecks, ARootHoldingNulOrLinkedOutIsRefused) {
    Tree t;
    // Cut at the NUL, this root would be the real project and the commands below would succeed, so
    // each refusal shows that the full string is judged.
    std::string nul_root = t.proj + std::string("\0/x", 3);
    EXPECT_EQ(file_command("fs_read", {{"path", t.proj + "/in.txt"}, {"root", nul_root}}),
              std::string("ERR:") + kReadOutside);
    EXPECT_EQ(file_command("fs_save",
                           {{"root", nul_root}, {"path", t.proj + "/in.txt"}, {"expected", "inside"}, {"text", "x"}}),
              std::string("ERR:") + kSaveOutside);
    EXPECT_EQ(file_command("fs_index", {{"root", nul_root}, {"folders", nullptr}}), "ERR:Choose a project folder");
    // This command has no failure text for such a path and answers false twice. A cut string would
    // name in.txt, which exists.
    EXPECT_EQ(file_command("fs_exists", {{"path", t.proj + std::string("/in.txt\0/x", 9)}}), "[false,false]");
    // No root is given here, so the answer is the plain system error for an invalid argument and
    // not a text about the project.
    EXPECT_EQ(file_command("fs_mkdir", {{"path", t.base + std::string("/new\0/x", 7)}}),
              "ERR:" + os_error_text(EINVAL));
    EXPECT_EQ(
        file_command("fs_write_new", {{"root", t.proj}, {"path", t.proj + std::string("/a\0b", 4)}, {"isDir", false}}),
        std::string("ERR:") + kEntryOutside);
    // The root itself reached through a link is fine: checks compare canonical paths.
    make_link(t.proj, t.base + "/proj-link");
    EXPECT_EQ(outcome(file_command("fs_read", {{"path", t.proj + "/in.txt"}, {"root", t.base + "/proj-link"}})), kOk);
    // A file as root has nothing under it, and is no folder to open files beneath.
    EXPECT_EQ(file_command("fs_read", {{"path", t.proj + "/sub/in.txt"}, {"root", t.proj + "/in.txt"}}),
              std::string("ERR:") + kReadOutside);
    // Here the path equals the root and passes the containment check, so the failure comes later,
    // when a file is to be opened as a folder. The path in the call above was not under its root
    // at all.
    EXPECT_EQ(file_command("fs_read", {{"path", t.proj + "/in.txt"}, {"root", t.proj + "/in.txt"}}),
              "ERR:" + os_error_text(ENOTDIR));
    EXPECT_EQ(file_command("fs_index", {{"root", t.proj + "/in.txt"}, {"folders", nullptr}}),
              "ERR:Choose a project folder");
}

TEST(ProjectPathChecks, EntriesToCreateRenameOrTrash) {
    Tree t;
    const std::string& p = t.proj;
    // Only the parent folder is resolved: dirlink_in/new.txt becomes sub/new.txt, while link_in
    // stays itself, so renaming or trashing acts on the link and not on its target. A ".." is
    // refused even where it would stay inside, unlike in fs_read, and so is the root itself.
    struct Case {
        std::string path;
        std::string answer;  // the resolved path, or the failure
    } cases[] = {
        {p + "/new.txt", p + "/new.txt"},
        {p + "//sub///new.txt", p + "/sub/new.txt"},
        {p + "/./sub/new.txt", p + "/sub/new.txt"},
        {p + "/dirlink_in/new.txt", p + "/sub/new.txt"},
        {p + "/link_in", p + "/link_in"},  // the last name is never resolved
        {p + "/link_out", p + "/link_out"},
        {p, kEntryOutside},
        {p + "/", kEntryOutside},
        {p + "/sub/../new.txt", kEntryOutside},
        {p + "/.Git/new", kEntryOutside},
        {p + "/.git", kEntryOutside},
        {t.base + "/proj2/new.txt", kEntryOutside},
        {t.base + "/new.txt", kEntryOutside},
        {"proj/new.txt", kEntryOutside},
        {p + "/in.txt/new", kEntryOutside},
        {p + "/dirlink_out/new.txt", kReadOutside},
        {p + "/missing/new.txt", os_error_text(ENOENT)},
    };
    for (const auto& c : cases) {
        // Called directly, since the commands do not show the resolved path that is compared here.
        auto result = resolve_project_path(p, c.path);
        EXPECT_EQ(result.ok() ? *result : result.message(), c.answer) << c.path;
    }
}

TEST(ProjectPathChecks, WorkspaceFoldersWithCreate) {
    Tree t;
    const std::string& p = t.proj;
    const std::string inside = "Choose a folder inside this workspace";
    // The order of the rows matters: the first creates "made", the second finds it in the way and
    // the third accepts it as an existing folder. With create set, exactly one new level is made;
    // without it, the folder has to be there already.
    struct Case {
        std::string folder;
        bool create;
        std::string answer;
    } cases[] = {
        {"made", true, p + "/made"},
        {"made", true, os_error_text(EEXIST)},  // the row above made it
        {"made", false, p + "/made"},
        {"nowhere/deeper", true, os_error_text(ENOENT)},  // never recursive
        {"sub/in.txt", true, os_error_text(EEXIST)},
        {"sub/in.txt", false, inside},
        {p + "/sub", false, p + "/sub"},
        {"dirlink_in", true, "Choose a folder, not a symbolic link"},
        {".GIT", false, inside},
        {std::string(".git\0/hooks", 11), false, inside},
        {std::string(".git\0/hooks", 11), true, inside},
        {"a\rb", true, inside},
        {"..", true, inside},
        {".", true, inside},
    };
    for (const auto& c : cases) {
        auto result = resolve_workspace_folder(p, c.folder, c.create);
        EXPECT_EQ(result.ok() ? *result : result.message(), c.answer) << c.folder << " create " << c.create;
    }
    struct stat st {};
    // lstat does not follow links, so a non-zero answer means that no entry of any kind was left
    // by the refused rows.
    EXPECT_NE(::lstat((p + "/.git/hooks").c_str(), &st), 0);
    EXPECT_NE(::lstat((p + "/a\rb").c_str(), &st), 0);
}

// Another program keeps swapping proj/sub for a link to the outside folder while the editor
// reads and saves proj/sub/f.txt: no outside byte may come back or change.
void swap_while(const std::string& base, const std::atomic<bool>& stop) {
    std::string sub = base + "/proj/sub", moved = base + "/proj/sub.real";
    // The flag is read only between full rounds, so the real folder is back under its name when
    // the thread ends. Within a round it has to move aside first, because symlink fails on a name
    // that is taken.
    while (!stop.load()) {
        ::rename(sub.c_str(), moved.c_str());
        ::symlink("../outdir", sub.c_str());
        // Gives the reading thread a chance to run while the link stands in the folder's place.
        std::this_thread::yield();
        ::unlink(sub.c_str());
        ::rename(moved.c_str(), sub.c_str());
    }
}

TEST(ProjectPathChecks, AFolderSwappedForALinkNeverLeadsOutside) {
    Tree t;
    write_file(t.proj + "/sub/f.txt", "inside");
    write_file(t.base + "/outdir/f.txt", "SECRET");
    write_file(t.proj + "/sub/f.png", "inside");
    write_file(t.base + "/outdir/f.png", "SECRET");
    std::atomic<bool> stop{false};
    // std::thread copies its arguments, and an atomic cannot be copied, hence the reference
    // wrapper; stop therefore has to outlive the join below.
    std::thread swapper(swap_while, t.base, std::cref(stop));
    int reads = 0, saves = 0;
    // At least 1.5 s of swapping, and on a loaded machine longer, until both a read and a save
    // have found the folder in its place.
    auto start = std::chrono::steady_clock::now();
    // At 1.4 s the loop goes on in any case; at 3 s it goes on only if reads or saves is still 0;
    // at 20 s it ends regardless, and the counts at the end then fail the test.
    auto going = [&] {
        auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed < std::chrono::milliseconds(1500)) return true;
        return (reads == 0 || saves == 0) && elapsed < std::chrono::seconds(20);
    };
    while (going()) {
        std::string read = file_command("fs_read", {{"path", t.proj + "/sub/f.txt"}, {"root", t.proj}});
        // A failed read is acceptable, since the folder may be away at that moment. Only outside
        // text in the reply counts against the command.
        EXPECT_EQ(read.find("SECRET"), std::string::npos) << read;
        if (read.find("\"inside\"") != std::string::npos) ++reads;
        std::string image = file_command("fs_image", {{"root", t.proj}, {"path", t.proj + "/sub/f.png"}});
        EXPECT_TRUE(image == "BYTES:6" || image.rfind("ERR:", 0) == 0) << image;
        // Saving the same text keeps the expected content valid for the next round, however many
        // saves succeed.
        std::string save = file_command(
            "fs_save", {{"root", t.proj}, {"path", t.proj + "/sub/f.txt"}, {"expected", "inside"}, {"text", "inside"}});
        if (save == "null") ++saves;
        // The stepwise form the opener falls back to holds as well.
        UniqueFd root(::open(t.proj.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        auto stepwise = platform::open_beneath_stepwise(root.get(), "sub/f.txt", O_RDONLY | O_NONBLOCK, "outside");
        // An error is allowed here too, but an opened file must be the inner one. The limit of 64
        // exceeds its 6 bytes, so extra content would show.
        if (stepwise.ok()) EXPECT_EQ(*read_at_most(stepwise->get(), 64), "inside");
    }
    // Has to come before the join, which would otherwise wait forever.
    stop = true;
    swapper.join();
    EXPECT_EQ(test::read_file(t.base + "/outdir/f.txt"), "SECRET");
    EXPECT_EQ(test::read_file(t.base + "/outdir/f.png"), "SECRET");
    EXPECT_EQ(test::save_temporaries(t.base + "/outdir"), 0u);
    // The loop must have exercised both sides of the swap.
    EXPECT_GT(reads, 0);
    EXPECT_GT(saves, 0);
}

TEST(ProjectPathChecks, TheStepwiseOpenerRefusesLinksAndClimbing) {
    Tree t;
    UniqueFd root(::open(t.proj.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Links are refused here even when they stay inside, so a path has to be resolved before it
    // reaches the opener. The empty path opens the root folder itself, and a file used as a folder
    // keeps its system error instead of the refusal text.
    struct Case {
        std::string relative;
        std::string answer;
    } cases[] = {
        {"in.txt", kOk},
        {"sub/in.txt", kOk},
        {"", kOk},
        {"link_in", "outside"},
        {"dirlink_in/in.txt", "outside"},
        {"dirlink_out/x.txt", "outside"},
        {"../secret.txt", "outside"},
        {"in.txt/x", os_error_text(ENOTDIR)},
    };
    for (const auto& c : cases) {
        // Both openers run through the same table, so the stepwise one cannot drift from the other
        // in what it accepts or in what it reports.
        for (auto open : {platform::open_beneath, platform::open_beneath_stepwise}) {
            auto fd = open(root.get(), c.relative, O_RDONLY | O_NONBLOCK, "outside");
            EXPECT_EQ(fd.ok() ? std::string(kOk) : fd.message(), c.answer) << c.relative;
        }
    }
}

}  // namespace
}  // namespace brindlex
