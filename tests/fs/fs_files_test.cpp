// The project-file commands through the dispatcher's table: reading and images at their limits,
// the checked save, listing, the index, creating, renaming and trashing (the real desktop Trash
// through GIO), and the permission cases run as an unprivileged user.
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <linux/magic.h>

#include "fs/project_files.h"
#include "support/fs_fixture.h"
#include "support/test_support.h"
#include "util/fd.h"
#include "util/os_error.h"

namespace brindlex {
namespace {

using json = nlohmann::json;
using test::file_command;
using test::make_dir;
using test::make_link;
using test::read_file;
using test::write_file;

// A fresh project folder for one test. Members are initialized in the order they are declared and
// `root` is computed from `dir`, so `dir` has to stay first.
struct Project {
    test::TempDir dir;
    std::string root = test::real(dir.path());
    std::string operator/(const std::string& name) const { return root + "/" + name; }
};

// Keeps an error reply as a JSON string instead of parsing it, so a caller tells failure from
// success with is_object().
json read_reply(const std::string& root, const std::string& path) {
    std::string reply = file_command("fs_read", {{"path", path}, {"root", root}});
    if (reply.rfind("ERR:", 0) == 0) return json(reply);
    return json::parse(reply);
}

// `expected` is the text the caller believes is on disk. The reply is "null" when the file was
// replaced and an "ERR:" string when it was not.
std::string save(const std::string& root, const std::string& path, const std::string& expected,
                 const std::string& text) {
    return file_command("fs_save", {{"root", root}, {"path", path}, {"expected", expected}, {"text", text}});
}

// Uses lstat, so a link answers with its own inode and not its target's. 0 stands for a path that
// could not be examined.
ino_t inode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type. A
// path that cannot be examined gives 0, the same as a file with no bits set.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// ---- reading ---------------------------------------------------------------------------------

TEST(FsRead, TextBinaryAndTheReadLimit) {
    Project p;
    const std::size_t limit = kTextReadLimit;
    // The byte C3 sits at offset limit - 1, the last one read, and A9 at offset limit, just past
    // it. The half character comes back as one U+FFFD after the limit - 1 letters, and the file
    // still counts as text.
    std::string cut = std::string(limit - 1, 'a') + "\xC3\xA9" + std::string(500'000, 'b');  // é straddles the limit
    std::string latin1_small = "caf\xE9";
    // The invalid byte is at offset limit + 10, beyond what is read, so this file is text, while
    // the four-byte "caf\xE9" shows its bad byte and is binary.
    std::string latin1_large = std::string(limit + 10, 'a') + "\xE9";
    // This file is limit - 10 + 1 + 4 = limit - 5 bytes long, so it is read whole and the NUL near
    // its end makes it binary without being truncated.
    std::string nul_late = std::string(limit - 10, 'a') + std::string(1, '\0') + "tail";
    // Here the NUL is at offset 10 of a file of limit + 11 bytes, so the reply is both binary and
    // truncated.
    std::string nul_large = std::string(10, 'a') + std::string(1, '\0') + std::string(limit + 10, 'a');
    write_file(p / "exact.txt", std::string(limit, 'x'));
    write_file(p / "over.txt", std::string(limit + 1, 'x'));
    write_file(p / "cut.txt", cut);
    write_file(p / "latin1.txt", latin1_small);
    write_file(p / "latin1-large.txt", latin1_large);
    write_file(p / "nul.txt", nul_late);
    write_file(p / "nul-large.txt", nul_large);
    write_file(p / "empty.txt", "");
    // The content is plain letters, yet the answer is binary: a picture's extension decides, in
    // upper case too. SVG is the exception and is returned as text.
    write_file(p / "PIC.PNG", std::string(1234, 'x'));
    write_file(p / "drawing.SVG", "<svg/>");
    write_file(p / "crlf.txt", "a\r\nb\r\n");

    struct Case {
        std::string name;
        json text;  // null for binary
        bool binary;
        // The size of the file on disk, not of the returned text: over.txt reports limit + 1
        // although only limit bytes come back.
        std::uint64_t size;
        bool truncated;
    } cases[] = {
        {"exact.txt", std::string(limit, 'x'), false, limit, false},
        {"over.txt", std::string(limit, 'x'), false, limit + 1, true},
        {"cut.txt", std::string(limit - 1, 'a') + "\xEF\xBF\xBD", false, cut.size(), true},
        {"latin1.txt", nullptr, true, 4, false},
        {"latin1-large.txt", std::string(limit, 'a'), false, latin1_large.size(), true},
        {"nul.txt", nullptr, true, nul_late.size(), false},
        {"nul-large.txt", nullptr, true, nul_large.size(), true},
        {"empty.txt", "", false, 0, false},
        {"PIC.PNG", nullptr, true, 1234, false},
        {"drawing.SVG", "<svg/>", false, 6, false},
        {"crlf.txt", "a\r\nb\r\n", false, 6, false},
    };
    for (const auto& c : cases) {
        json got = read_reply(p.root, p / c.name);
        ASSERT_TRUE(got.is_object()) << c.name << ": " << got;
        // The keys in their order.
        std::vector<std::string> keys;
        for (auto it = got.begin(); it != got.end(); ++it) keys.push_back(it.key());
        // Looks at the raw reply because nlohmann::json sorts the keys of an object, so after
        // parsing "binary" would come before "text" whatever order was sent. The prefix {"text":
        // is 8 characters long.
        EXPECT_EQ(file_command("fs_read", {{"path", p / c.name}, {"root", p.root}}).substr(0, 8), "{\"text\":")
            << c.name;
        EXPECT_EQ(got["text"], c.text) << c.name;
        EXPECT_EQ(got["binary"], c.binary) << c.name;
        EXPECT_EQ(got["size"], c.size) << c.name;
        EXPECT_EQ(got["truncated"], c.truncated) << c.name;
    }
}

TEST(FsImage, ExtensionsLinksAndTheSizeLimit) {
    Project p;
    write_file(p / "photo.jpg", "\xFF\xD8\xFF jpeg");
    write_file(p / "notes.txt", "text");
    make_link("photo.jpg", p / "alias.png");  // a link to a picture inside: accepted
    make_link("notes.txt", p / "fake.png");   // named like a picture, leads to text: refused
    // ftruncate gives each file its length without writing any data, which keeps the cases around
    // the limit cheap. The content is all zero bytes, so exact.webp being accepted also shows that
    // only name and size are judged, not the picture data.
    for (auto [name, size] : {std::pair{"exact.webp", kImageLimit}, std::pair{"over.webp", kImageLimit + 1}}) {
        UniqueFd fd(::open((p / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(size)), 0);
    }
    // 8 is the three bytes FF D8 FF plus the five of " jpeg". The link alias.png gives the same
    // count because its target's bytes are read.
    EXPECT_EQ(file_command("fs_image", {{"root", p.root}, {"path", p / "photo.jpg"}}), "BYTES:8");
    EXPECT_EQ(file_command("fs_image", {{"root", p.root}, {"path", p / "alias.png"}}), "BYTES:8");
    EXPECT_EQ(file_command("fs_image", {{"root", p.root}, {"path", p / "fake.png"}}), "ERR:Unsupported image format");
    EXPECT_EQ(file_command("fs_image", {{"root", p.root}, {"path", p / "notes.txt"}}), "ERR:Unsupported image format");
    EXPECT_EQ(file_command("fs_image", {{"root", p.root}, {"path", p / "exact.webp"}}),
              "BYTES:" + std::to_string(kImageLimit));
    EXPECT_EQ(file_command("fs_image", {{"root", p.root}, {"path", p / "over.webp"}}),
              "ERR:Image previews support files up to 24 MiB");

    // The extension is what follows the last dot of the last path part, compared without regard to
    // case. ".png" is a hidden name with no extension, "e." has an empty one, and the dot in
    // "dir.png/g" belongs to the folder. A byte that is not UTF-8 simply fails to match.
    struct Case {
        const char* path;
        bool image;
    } names[] = {{"a.PNG", true}, {"x/b.jPeG", true}, {"c.heif", true},     {"d.tiff", true},  {".png", false},
                 {"e.", false},   {"f", false},       {"dir.png/g", false}, {"h.pngx", false}, {"i.p\xFFg", false}};
    for (const auto& c : names) EXPECT_EQ(is_image_extension(c.path), c.image) << c.path;
}

// ---- saving ----------------------------------------------------------------------------------

TEST(FsSave, ReplacesOnlyWhatTheEditorRead) {
    Project p;
    write_file(p / "crlf.txt", "a\r\nb\r\n");
    // The comparison is byte for byte: "a\nb\n" does not match "a\r\nb\r\n", so an editor that
    // normalizes line endings cannot save over the file by accident.
    EXPECT_EQ(save(p.root, p / "crlf.txt", "a\nb\n", "new"), "ERR:FILE_CHANGED");
    EXPECT_EQ(read_file(p / "crlf.txt"), "a\r\nb\r\n");
    EXPECT_EQ(save(p.root, p / "crlf.txt", "a\r\nb\r\n", "new\r\n"), "null");
    EXPECT_EQ(read_file(p / "crlf.txt"), "new\r\n");

    // Edited elsewhere after loading: nothing written, no temporary left.
    write_file(p / "edited.txt", "theirs");
    EXPECT_EQ(save(p.root, p / "edited.txt", "mine before", "mine"), "ERR:FILE_CHANGED");
    EXPECT_EQ(read_file(p / "edited.txt"), "theirs");

    // A file beyond the read limit can never match what the editor holds.
    std::string huge(kTextReadLimit + 2, 'h');
    // The expected text is exactly what is on disk, so the refusal comes from the file's length
    // alone.
    write_file(p / "huge.txt", huge);
    EXPECT_EQ(save(p.root, p / "huge.txt", huge, "small"), "ERR:FILE_CHANGED");

    // The new text's limit, and NUL in either text.
    write_file(p / "limit.txt", "old");
    EXPECT_EQ(save(p.root, p / "limit.txt", "old", std::string(kTextReadLimit + 1, 'x')),
              "ERR:Only UTF-8 files up to 1.5 MB can be saved here");
    // The explicit length 3 keeps the NUL inside the string. Without it the literal would end at
    // "a" and the case would test nothing.
    EXPECT_EQ(save(p.root, p / "limit.txt", "old", std::string("a\0b", 3)),
              "ERR:Only UTF-8 files up to 1.5 MB can be saved here");
    EXPECT_EQ(save(p.root, p / "limit.txt", std::string("o\0d", 3), "x"),
              "ERR:Only UTF-8 files up to 1.5 MB can be saved here");
    // The boundary itself is allowed: limit bytes pass where limit + 1 failed. That "old" still
    // matches also shows that the three refusals above left the file alone.
    EXPECT_EQ(save(p.root, p / "limit.txt", "old", std::string(kTextReadLimit, 'x')), "null");
    EXPECT_EQ(read_file(p / "limit.txt").size(), kTextReadLimit);

    // Mode bits carry over to the new file; an empty text leaves an empty file.
    write_file(p / "run.sh", "#!/bin/sh\n", 0755);
    ino_t before = inode(p / "run.sh");
    EXPECT_EQ(save(p.root, p / "run.sh", "#!/bin/sh\n", ""), "null");
    EXPECT_EQ(read_file(p / "run.sh"), "");
    EXPECT_EQ(mode_of(p / "run.sh"), 0755u);
    EXPECT_NE(inode(p / "run.sh"), before);  // replaced by rename, never written in place

    // Refused shapes: read-only, hard-linked, a folder.
    write_file(p / "readonly.txt", "r", 0444);
    write_file(p / "linked.txt", "l");
    ASSERT_EQ(::link((p / "linked.txt").c_str(), (p / "second-name.txt").c_str()), 0);
    make_dir(p / "folder");
    // The shape is judged before the content: linked.txt holds "l" and not "r", yet the answer is
    // this refusal and not FILE_CHANGED. When the tests run as root, mode 0444 would not stop a
    // write by itself, so the refusal has to come from looking at the mode.
    for (const char* name : {"readonly.txt", "linked.txt", "folder"})
        EXPECT_EQ(save(p.root, p / name, "r", "x"), "ERR:Only writable files with a single link can be saved here")
            << name;
    EXPECT_EQ(read_file(p / "linked.txt"), "l");
    // Counts leftovers once for the whole test, after saves that succeeded and saves that were
    // refused.
    EXPECT_EQ(test::save_temporaries(p.root), 0u);
}

TEST(FsSave, TemporaryNamesCountUpAndATakenOneFailsUntouched) {
    Project p;
    write_file(p / "a.txt", "1");
    // Asking for the name does not use it up. If this answers a name ending in 7.tmp, the save
    // below takes 7 and the next question answers 8. The start is read and not assumed, since
    // earlier saves in this process may have moved the counter.
    std::string first = next_save_temporary_name();
    std::string prefix = ".brindlex-" + std::to_string(::getpid()) + "-";
    ASSERT_EQ(first.rfind(prefix, 0), 0u);
    // stoull stops at the first character that is not a digit, so the ".tmp" after the number
    // needs no trimming.
    std::uint64_t n = std::stoull(first.substr(prefix.size()));
    EXPECT_EQ(save(p.root, p / "a.txt", "1", "2"), "null");
    EXPECT_EQ(next_save_temporary_name(), prefix + std::to_string(n + 1) + ".tmp");

    // Someone else holds the next name: the save fails with the system's text and leaves it.
    write_file(p / next_save_temporary_name(), "not ours");
    // No save has run since the name was asked for above, so this is the same name that was just
    // written.
    std::string taken = next_save_temporary_name();
    EXPECT_EQ(save(p.root, p / "a.txt", "2", "3"), "ERR:" + os_error_text(EEXIST));
    EXPECT_EQ(read_file(p / taken), "not ours");
    EXPECT_EQ(read_file(p / "a.txt"), "2");
    ::unlink((p / taken).c_str());
    EXPECT_EQ(save(p.root, p / "a.txt", "2", "3"), "null");
    EXPECT_EQ(test::save_temporaries(p.root), 0u);
}

TEST(FsSave, AFileReplacedMeanwhileIsNeverOverwritten) {
    // Another program keeps replacing the file by a new one (as `sed -i` does): every save
    // either lands whole or reports FILE_CHANGED, and the file always holds one whole version.
    Project p;
    write_file(p / "f.txt", "same");
    std::atomic<bool> stop{false};
    // Each round writes a complete file under another name and renames it over f.txt. A rename
    // replaces the name in one step, so a reader never meets a half-written file, only one whole
    // file or the next.
    std::thread other([&] {
        int i = 0;
        while (!stop) {
            std::string tmp = p / ("other-" + std::to_string(i++ % 2));
            // The text is the same each time, so comparing contents cannot notice the swap. A
            // FILE_CHANGED in this test has to come from the file itself being a different one.
            write_file(tmp, "same");
            ::rename(tmp.c_str(), (p / "f.txt").c_str());
        }
    });
    // How the 400 saves divide depends on thread timing, so neither count is fixed and both
    // replies are accepted.
    int saved = 0, changed = 0;
    // An unexpected reply is recorded with ADD_FAILURE, which carries on. An ASSERT in this loop
    // would return while `other` is still joinable, and destroying a joinable std::thread ends the
    // program.
    for (int i = 0; i < 400; ++i) {
        std::string reply = save(p.root, p / "f.txt", "same", "same");
        if (reply == "null")
            ++saved;
        else if (reply == "ERR:FILE_CHANGED")
            ++changed;
        else
            ADD_FAILURE() << reply;
    }
    // The writer must be stopped and joined before the file is read and the folder is counted,
    // otherwise both checks would race with it.
    stop = true;
    other.join();
    EXPECT_EQ(read_file(p / "f.txt"), "same");
    EXPECT_GT(saved + changed, 0);
    EXPECT_EQ(test::save_temporaries(p.root), 0u);
}

// ---- permissions, as a user the mode bits apply to -------------------------------------------

// Runs `body` as nobody (root ignores mode bits) and answers what it returned.
std::string as_nobody(const std::function<std::string()>& body) {
    // An ordinary user is already bound by the mode bits, so the body runs in this process without
    // a fork.
    if (::geteuid() != 0) return body();
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    // Only the child gives up its rights, for good. The parent stays root and can go on preparing,
    // checking and removing the files.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Groups first, then the group id, then the user id, since giving up the user id first
        // would take away the right to change the others. All three ids of each kind are set, so
        // nothing can be regained. On failure the child writes nothing, and the empty answer fails
        // the caller's comparison.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        // Only this string reaches the parent, so a gtest failure recorded inside `body` would be
        // lost with the child. The child leaves through _exit, which skips exit handlers and
        // static destructors, so it does not remove folders the parent still uses.
        std::string out = body();
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    // The loop ends when read returns 0, which needs every write end closed. That is why the
    // parent closes its own copy before reading.
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
    // block in write and never exit.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

TEST(FsPermissions, MissingRightsGiveTheSystemsTextAndLeaveNothing) {
    // The folder must be reachable by nobody: a private folder under /tmp.
    test::TempDir dir;
    std::string root = test::real(dir.path());
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    write_file(root + "/private.txt", "p", 0600);
    // The file inside is writable by everyone, so a refused save there comes from the folder: the
    // temporary has to be created next to the file, and 0555 lets nobody add entries.
    make_dir(root + "/locked", 0555);
    write_file(root + "/locked/open.txt", "o", 0666);
    // For nobody the last digit counts: 1 allows passing through the folder but not reading its
    // names, so listing it fails.
    make_dir(root + "/hidden", 0311);
    write_file(root + "/hidden/h.txt", "h", 0644);
    write_file(root + "/visible.txt", "v", 0644);
    const std::string denied = "ERR:" + os_error_text(EACCES);
    struct Case {
        std::string name;
        // Held as a function so the command runs inside as_nobody, after the rights are dropped,
        // and not while this table is being built.
        std::function<std::string()> run;
        std::string answer;
    } cases[] = {
        {"read a 0600 file",
         [&] {
             return file_command("fs_read", {{"path", root + "/private.txt"}, {"root", root}});
         },
         denied},
        {"save in a 0555 folder", [&] { return save(root, root + "/locked/open.txt", "o", "changed"); }, denied},
        {"list a 0311 folder",
         [&] {
             return file_command(
                 "fs_list", {{"root", root}, {"dir", root + "/hidden"}, {"showIgnored", true}, {"folders", nullptr}});
         },
         denied},
        {"create in a 0555 folder",
         [&] {
             return file_command("fs_write_new",
                                 {{"root", root}, {"path", root + "/locked/new.txt"}, {"isDir", false}});
         },
         denied},
        {"index past an unreadable folder",
         [&] {
             // An unreadable folder costs only its own entries, so hidden/h.txt is missing and the
             // rest is answered. private.txt is listed although nobody cannot open it, because
             // finding a name takes rights on the folder, not on the file.
             return file_command("fs_index", {{"root", root}, {"folders", nullptr}});
         },
         R"(["locked/open.txt","private.txt","visible.txt"])"},
    };
    for (const auto& c : cases) EXPECT_EQ(as_nobody(c.run), c.answer) << c.name;
    EXPECT_EQ(read_file(root + "/locked/open.txt"), "o");
    EXPECT_EQ(test::save_temporaries(root + "/locked"), 0u);
    struct stat st {};
    EXPECT_NE(::lstat((root + "/locked/new.txt").c_str(), &st), 0);
    ::chmod((root + "/locked").c_str(), 0755);
    ::chmod((root + "/hidden").c_str(), 0755);
}

// ---- listing ---------------------------------------------------------------------------------

json list(const std::string& root, const std::string& dir, bool show_ignored, json folders = nullptr) {
    std::string reply =
        file_command("fs_list", {{"root", root}, {"dir", dir}, {"showIgnored", show_ignored}, {"folders", folders}});
    if (reply.rfind("ERR:", 0) == 0) return json(reply);
    return json::parse(reply);
}

// With flags, a folder gets a trailing "/" and an ignored entry " (ignored)", so an ignored folder
// reads "gen/ (ignored)" and one string checks name, kind and state.
std::vector<std::string> names_of(const json& entries, bool with_flags = false) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        std::string name = e["name"];
        if (with_flags) name += std::string(e["isDir"] ? "/" : "") + (e["ignored"] ? " (ignored)" : "");
        out.push_back(name);
    }
    return out;
}

TEST(FsList, IgnoredEntriesHiddenNamesAndOrder) {
    Project p;
    test::ScopedEnv home("HOME", p.root);  // no user excludes
    for (const char* name : {"B", "a", "C", ".env", "notes.log", ".DS_Store"}) write_file(p / name, "x");
    for (const char* name : {"z", "node_modules", ".github", ".git", "gen", "gen/api", "gen/api/v1", "Über"})
        make_dir(p / name);
    // A link to a folder is listed among the files with isDir false. Its size is 1, the length of
    // its target's name "z".
    make_link("z", p / "to-z");
    write_file(p / ".gitignore", "node_modules\n*.log\ngen/\n");

    json plain = list(p.root, p.root, false);
    // Folders come first, then files, each group ordered by lower-cased name, which puts "a"
    // before "B". "über" follows "z" because its first byte, C3, is greater than any ASCII letter.
    EXPECT_EQ(names_of(plain, true),
              (std::vector<std::string>{".github/", "z/", "Über/", ".env", ".gitignore", "a", "B", "C", "to-z"}));
    // A trailing slash on the requested folder must not double up in the paths built from it.
    EXPECT_EQ(list(p.root, p.root + "/", false)[0]["path"], p.root + "/.github");
    json shown = list(p.root, p.root, true);
    // Showing ignored entries adds gen, node_modules and notes.log, but .git and .DS_Store stay
    // out in both modes.
    EXPECT_EQ(names_of(shown, true),
              (std::vector<std::string>{".github/", "gen/ (ignored)", "node_modules/ (ignored)", "z/", "Über/", ".env",
                                        ".gitignore", "a", "B", "C", "notes.log (ignored)", "to-z"}));
    // Keys in order, the link's own size, the path built from the folder as requested.
    const json& link = shown[11];
    EXPECT_EQ(link.dump(),
              json::parse(R"({"name":"to-z","path":")" + p.root + R"(/to-z","isDir":false,"size":1,"ignored":false})")
                  .dump());

    // The way down to a workspace folder is never hidden.
    json with_workspace = list(p.root, p.root, false, json::array({"gen/api/v1"}));
    // gen matches the "gen/" rule and was absent from the plain listing. It appears here, second
    // after .github, because gen/api/v1 lies below it, and the next check finds api shown for the
    // same reason.
    EXPECT_EQ(names_of(with_workspace)[1], "gen");
    EXPECT_EQ(names_of(list(p.root, p / "gen", false, json::array({"gen/api/v1"}))), (std::vector<std::string>{"api"}));

    // Below the root, the rules above count too; failures are the read check's.
    make_dir(p / "sub");
    write_file(p / "sub/x.log", "x");
    write_file(p / "sub/y.txt", "x");
    EXPECT_EQ(names_of(list(p.root, p / "sub", false)), (std::vector<std::string>{"y.txt"}));
    EXPECT_EQ(list(p.root, p / ".git", true), json("ERR:Git metadata cannot be opened here"));
    EXPECT_EQ(list(p.root, p / "missing", true), json("ERR:" + os_error_text(ENOENT)));
    EXPECT_EQ(list(p.root, p / "a", true), json("ERR:" + os_error_text(ENOTDIR)));
    EXPECT_EQ(list(p.root, "/", true), json("ERR:This file is outside the open project"));
}

TEST(FsList, NamesThatAreNotUtf8AndUnicodeLowerCasing) {
    Project p;
    write_file(p.root + "/bad\xFFname", "x");
    json entries = list(p.root, p.root, false);
    ASSERT_EQ(entries.size(), 1u);
    // JSON text has to be valid UTF-8, so the single byte FF is answered as the three bytes EF BF
    // BD, in the name and in the path alike.
    EXPECT_EQ(entries[0]["name"], "bad\xEF\xBF\xBDname");
    EXPECT_EQ(entries[0]["path"], p.root + "/bad\xEF\xBF\xBDname");
    // Lower-casing follows the full Unicode rules, so the length may change: İstanbul grows from 9
    // bytes to 10 as İ becomes i plus a combining dot. The Straße literals are split after \x9F
    // because the "e" that follows would be read as another hex digit.
    struct Case {
        const char* name;
        const char* lowered;
    } cases[] = {
        {"README", "readme"},
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                                   // İstanbul, 10 bytes
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ → οδος, final sigma
        {"Stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "e"},
        {"\xC7\x85", "\xC7\x86"},  // ǅ → ǆ
    };
    for (const auto& c : cases) EXPECT_EQ(lower_for_sorting(c.name), c.lowered) << c.name;
}

// ---- the index -------------------------------------------------------------------------------

json index_of(const std::string& root, json folders) {
    std::string reply = file_command("fs_index", {{"root", root}, {"folders", folders}});
    if (reply.rfind("ERR:", 0) == 0) return json(reply);
    return json::parse(reply);
}

TEST(FsIndex, TheBudgetReachesEveryWorkspaceFolder) {
    Project p;
    test::ScopedEnv home("HOME", p.root);
    // 26 folders of 1000 files make 26,000 paths, with 40 more in `small`. The tree has to hold
    // more than kIndexBudget files, or the exact size check below could not be met.
    for (int d = 0; d < 26; ++d) {
        std::string folder = p / ("d" + std::to_string(d));
        make_dir(folder);
        for (int f = 0; f < 1000; ++f) write_file(folder + "/f" + std::to_string(f), "");
    }
    make_dir(p / "small");
    for (int f = 0; f < 40; ++f) write_file(p / ("small/s" + std::to_string(f)), "");
    json paths = index_of(p.root, json::array({"small"}));
    ASSERT_TRUE(paths.is_array()) << paths;
    EXPECT_EQ(paths.size(), kIndexBudget);
    std::size_t small = 0;
    // rfind with position 0 tests for a prefix, and the resulting bool adds 1 or 0.
    for (const auto& path : paths) small += std::string(path).rfind("small/", 0) == 0;
    EXPECT_EQ(small, 40u);
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
}

TEST(FsIndex, WhatTheIndexLeavesOutAndWhichFoldersItWalks) {
    Project p;
    test::ScopedEnv home("HOME", p.root);
    test::TempDir other_dir;
    std::string other = test::real(other_dir.path());
    write_file(other + "/elsewhere.txt", "x");
    // .GIT and src/.Git are left out like .git, so that name is matched in any case and at any
    // depth. node_modules and build go too, although .gitignore names only *.log.
    for (const char* folder :
         {"sub", "sub/deep", ".GIT", ".git", ".github", "node_modules", "build", "src", "src/.Git"})
        make_dir(p / folder);
    for (const char* file :
         {"a.txt", ".env", ".DS_Store", "sub/s.txt", "sub/a.log", "sub/deep/d.txt", ".GIT/config", ".git/HEAD",
          ".github/ci.yml", "node_modules/m.js", "build/b.o", "src/.Git/x", "src/ok.c", "skip.log"})
        write_file(p / file, "x");
    // Neither link shows up in the index: link.txt is not listed as a file, and out-link is not
    // followed to elsewhere.txt.
    make_link("a.txt", p / "link.txt");
    make_link(other, p / "out-link");
    write_file(p / ".gitignore", "*.log\n");
    // sub/a.log is present while skip.log is not, because the root's *.log rule does not reach
    // into a workspace folder's own walk. "sub" and "sub/" name the same folder, and its files
    // still appear once.
    json expected = json::array(
        {".env", ".github/ci.yml", ".gitignore", "a.txt", "src/ok.c", "sub/a.log", "sub/deep/d.txt", "sub/s.txt"});
    // sub is a workspace folder: walked once, by its own walk, which applies only the ignore
    // files inside it. The absolute entry, the one outside and the link are passed over silently.
    EXPECT_EQ(index_of(p.root, json::array({other, "../" + other.substr(other.rfind('/') + 1), "out-link", "sub",
                                            "sub/", "missing"})),
              expected);
    // Without workspace folders, sub is part of the root's walk, so *.log applies there as well
    // and sub/a.log drops out: seven paths instead of eight.
    EXPECT_EQ(index_of(p.root, nullptr), json::array({".env", ".github/ci.yml", ".gitignore", "a.txt", "src/ok.c",
                                                      "sub/deep/d.txt", "sub/s.txt"}));
    EXPECT_EQ(index_of(p / "a.txt", nullptr), json("ERR:Choose a project folder"));
    EXPECT_EQ(index_of(p / "missing", nullptr), json("ERR:" + os_error_text(ENOENT)));
}

// ---- creating, renaming, trashing ------------------------------------------------------------

TEST(FsEntries, CreateAndRename) {
    Project p;
    make_dir(p / "sub");
    write_file(p / "a.txt", "a");
    // A link to nothing still occupies its name. Creating on it and renaming onto it must both be
    // refused, although a check that follows links would call the name free.
    make_link("missing-target", p / "dangling");
    make_link("a.txt", p / "link");
    auto create = [&](const std::string& path, bool is_dir) {
        return file_command("fs_write_new", {{"root", p.root}, {"path", path}, {"isDir", is_dir}});
    };
    auto rename = [&](const std::string& from, const std::string& to) {
        return file_command("fs_rename", {{"root", p.root}, {"from", from}, {"to", to}});
    };
    const std::string taken = "ERR:Something with that name is already there";
    EXPECT_EQ(create(p / "new.txt", false), "null");
    // Only the owner's read and write bits are checked, because the umask may remove the others.
    EXPECT_EQ(mode_of(p / "new.txt") & 0600, 0600u);
    EXPECT_EQ(read_file(p / "new.txt"), "");
    EXPECT_EQ(create(p / "sub/folder", true), "null");
    struct stat st {};
    EXPECT_TRUE(::stat((p / "sub/folder").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    EXPECT_EQ(create(p / "a.txt", false), taken);
    EXPECT_EQ(create(p / "dangling", true), taken);
    // Creating an entry does not create its parent folder, unlike fs_mkdir below, which makes the
    // whole chain.
    EXPECT_EQ(create(p / "missing/new.txt", false), "ERR:" + os_error_text(ENOENT));
    // No .git folder exists in this project, so the refusal comes from the path and not from what
    // is on disk.
    EXPECT_EQ(create(p / ".git/new", true), "ERR:Choose a file or folder inside this project");

    EXPECT_EQ(rename(p / "a.txt", p / "b.txt"), "null");
    EXPECT_EQ(read_file(p / "b.txt"), "a");
    EXPECT_EQ(rename(p / "b.txt", p / "sub/b.txt"), "ERR:Choose a name in the same folder");
    EXPECT_EQ(rename(p / "b.txt", p / "new.txt"), taken);
    EXPECT_EQ(rename(p / "b.txt", p / "dangling"), taken);
    // Still empty, so the refused rename did not replace it with the "a" held by b.txt.
    EXPECT_EQ(read_file(p / "new.txt"), "");
    EXPECT_EQ(rename(p / "link", p / "renamed-link"), "null");  // the link itself moves
    // lstat is needed here: a.txt became b.txt above, so the link now leads nowhere and stat would
    // fail.
    EXPECT_EQ(::lstat((p / "renamed-link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(rename(p / "missing", p / "x"), "ERR:" + os_error_text(ENOENT));
    EXPECT_EQ(rename(p.root, p / "x"), "ERR:Choose a file or folder inside this project");

    // All missing parents are made, and repeating the call on the finished folder succeeds as
    // well, where fs_write_new would answer that the name is taken.
    EXPECT_EQ(file_command("fs_mkdir", {{"path", p / "m/n/o"}}), "null");
    EXPECT_EQ(file_command("fs_mkdir", {{"path", p / "m/n/o"}}), "null");
    EXPECT_EQ(file_command("fs_mkdir", {{"path", p / "b.txt/x"}}), "ERR:" + os_error_text(ENOTDIR));
    {
        // fs_mkdir expands a leading "~/" through HOME, which fs_exists does not do. HOME is
        // changed for this block only.
        test::ScopedEnv home("HOME", p.root);
        EXPECT_EQ(file_command("fs_mkdir", {{"path", "~/from-home/x"}}), "null");
        EXPECT_TRUE(::stat((p / "from-home/x").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
}

// GLib reads XDG_DATA_HOME once per process: every trash test of this process shares one data
// folder under HOME (the Trash must be on the project's filesystem).
const std::string& trash_data_home() {
    // Both statics are set up on the first call, `dir` before the `data` made from it. A trash
    // test has to call this before anything asks GLib for the data folder, since a later change of
    // the variable goes unnoticed.
    static test::TempDir dir(true);  // removed at exit
    static std::string data = [] {
        std::string path = test::real(dir.path());
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
        return path;
    }();
    return data;
}

TEST(FsTrash, FilesFoldersAndLinksGoToTheDesktopTrash) {
    const std::string& data = trash_data_home();
    // If GLib settled on another folder, the trashed files would land in a Trash that the checks
    // below do not look at.
    if (std::string(g_get_user_data_dir()) != data)
        GTEST_SKIP() << "GLib took another data folder earlier in this process";
    test::TempDir dir(true);
    std::string root = test::real(dir.path()) + "/project";
    make_dir(root);
    write_file(root + "/file.txt", "f");
    make_dir(root + "/folder");
    write_file(root + "/folder/inner.txt", "i");
    write_file(root + "/target.txt", "t");
    make_link("target.txt", root + "/link");
    auto trash = [&](const std::string& path) { return file_command("fs_trash", {{"root", root}, {"path", path}}); };

    // GIO names the trashed copy after the original, adding a number when the name is taken.
    auto trashed_as = [&](const std::string& original) -> std::string {
        // The desktop Trash keeps each entry as files/NAME next to info/NAME.trashinfo, whose Path
        // line records where it came from. Searching by that line finds the entry even when a
        // number was added to its name.
        std::string info = data + "/Trash/info";
        std::string found;
        if (DIR* folder = ::opendir(info.c_str())) {
            while (dirent* d = ::readdir(folder)) {
                std::string name = d->d_name;
                // ".trashinfo" is 10 characters, so "file.txt.trashinfo" yields "file.txt", and
                // the length test also drops "." and "..". The newline in the searched text keeps
                // a path from matching a longer one that starts the same way.
                if (name.size() > 10 &&
                    read_file(info + "/" + name).find("Path=" + original + "\n") != std::string::npos)
                    found = name.substr(0, name.size() - 10);  // without ".trashinfo"
            }
            ::closedir(folder);
        }
        return found;
    };
    for (const char* name : {"file.txt", "folder", "link"}) {
        EXPECT_EQ(trash(root + "/" + name), "null") << name;
        struct stat st {};
        EXPECT_NE(::lstat((root + "/" + name).c_str(), &st), 0) << name;
        std::string kept = trashed_as(root + "/" + name);
        ASSERT_FALSE(kept.empty()) << "no .trashinfo names " << root << "/" << name;
        EXPECT_EQ(::lstat((data + "/Trash/files/" + kept).c_str(), &st), 0) << name;
        // `st` was filled by the lstat on the trashed entry just above, so this checks that the
        // link itself was kept, not a copy of its target.
        if (std::string(name) == "link") EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(read_file(root + "/target.txt"), "t");  // the link went, its target stays
    EXPECT_EQ(read_file(data + "/Trash/files/" + trashed_as(root + "/folder") + "/inner.txt"), "i");
    std::string missing = trash(root + "/missing");
    EXPECT_EQ(missing.rfind("ERR:Error during a `trash` operation: ", 0), 0u) << missing;
    EXPECT_NE(missing.find("No such file or directory"), std::string::npos) << missing;
    EXPECT_EQ(trash(root + "/.git"), "ERR:Choose a file or folder inside this project");
    EXPECT_EQ(trash(root), "ERR:Choose a file or folder inside this project");
}

TEST(FsTrash, TrashingOnATmpfsFails) {
    struct statfs fs {};
    // The file system type is checked as well as access, because the reply expected below belongs
    // to a tmpfs. GTEST_SKIP returns from the test at once.
    if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable tmpfs at /dev/shm to trash from";
    // TMPDIR has to be set before `dir` is created, so that the folder is made on the tmpfs.
    test::ScopedEnv tmp("TMPDIR", std::string("/dev/shm"));
    test::TempDir dir;
    std::string root = test::real(dir.path());
    write_file(root + "/f.txt", "f");
    std::string reply = file_command("fs_trash", {{"root", root}, {"path", root + "/f.txt"}});
    EXPECT_EQ(reply, "ERR:Error during a `trash` operation: Trashing on system internal mounts is not supported");
    // A failed trashing must leave the file in place and not fall back to deleting it.
    EXPECT_EQ(read_file(root + "/f.txt"), "f");
}

}  // namespace
}  // namespace brindlex
