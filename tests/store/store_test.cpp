// The store commands against a real storage folder: keys, modes, links, atomic replacement.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "lib/command.h"
#include "store/commands.h"
#include "store/store.h"
#include "support/test_support.h"
#include "util/os_error.h"

using namespace brindlex;
using brindlex::test::read_file;
using brindlex::test::ScopedEnv;
using brindlex::test::TempDir;
using brindlex::test::write_file;
namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link reports its own mode and not its target's. The struct starts zeroed, so a
// missing path gives 0 and fails a comparison with 0700.
unsigned mode_of(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // The mask keeps the setuid, setgid and sticky bits too, so a stray one of these also breaks
    // the comparison.
    return st.st_mode & 07777;
}

// Directory order is unspecified, hence the sort. Hidden files are listed as well, so a leftover
// temporary shows whatever its name.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class Store : public ::testing::Test {
  protected:
    // The storage folder lives two levels below a missing folder, so creation of parents shows.
    Store() : xdg_("XDG_DATA_HOME", dir_ / "data/share") {}
    std::string storage() const { return dir_ / "data/share/dev.brindlex.app"; }
    // Runs the command body directly on the test's thread, whatever thread the table asks for. The
    // name must be a registered one, because the lookup result is dereferenced at once.
    CommandResult call(const char* name, nlohmann::json payload) {
        CommandTable table;
        register_store_commands(table);
        return table.find(name)->body(CommandCall{name, std::move(payload), "main"});
    }
    // Folds every outcome into one string. A missing file gives `null`, while a file holding the
    // text null gives `"null"` with quotes, so the two can't be confused.
    static std::string reply_text(const CommandResult& r) {
        if (!r.ok()) return "failed: " + r.message();
        // A found file's text goes out unescaped; shown here as the JSON string it stands for.
        if (const auto* text = std::get_if<RawString>(&*r)) return nlohmann::json(text->text).dump();
        return std::get<JsonText>(*r).text;
    }
    // `dir_` has to stay declared before `xdg_`, whose initialiser uses its path. Destruction runs
    // in reverse, so the environment override ends before the folder object does.
    TempDir dir_;
    ScopedEnv xdg_;
};

}  // namespace

TEST_F(Store, ReadOfAMissingFileIsNullAndCreatesThePrivateFolder) {
    EXPECT_EQ(reply_text(call("store_read", {{"name", "state.json"}})), "null");
    EXPECT_EQ(mode_of(storage()), 0700u);
    EXPECT_EQ(mode_of(dir_ / "data/share"), 0700u);
    EXPECT_EQ(mode_of(dir_ / "data"), 0700u);
    EXPECT_EQ(reply_text(call("store_read", {{"name", "threads/t1.json"}})), "null");
    // Only the storage folder is created by a read; the `threads` folder waits for the first
    // write.
    EXPECT_FALSE(fs::exists(storage() + "/threads"));
}

TEST_F(Store, WriteReadDeleteRoundTrip) {
    // The quotes and the two-byte é would both show up if the text were escaped or re-encoded on
    // its way to disk or back.
    const std::string text = "{\"threads\":[\"caf\xC3\xA9\"],\"n\":1}";
    EXPECT_EQ(reply_text(call("store_write", {{"name", "threads/a-b_C9.json"}, {"data", text}})), "null");
    EXPECT_EQ(mode_of(storage() + "/threads"), 0700u);
    EXPECT_EQ(mode_of(storage() + "/threads/a-b_C9.json"), 0600u);
    EXPECT_EQ(read_file(storage() + "/threads/a-b_C9.json"), text);
    EXPECT_EQ(reply_text(call("store_read", {{"name", "threads/a-b_C9.json"}})), nlohmann::json(text).dump());
    auto found = call("store_read", {{"name", "threads/a-b_C9.json"}});
    ASSERT_TRUE(found.ok() && std::holds_alternative<RawString>(*found));
    EXPECT_EQ(std::get<RawString>(*found).text, text);  // the file's bytes, not an escaped literal

    // Empty text is valid content: it reads back as an empty string, not as the `null` of a
    // missing file.
    EXPECT_EQ(reply_text(call("store_write", {{"name", "threads/a-b_C9.json"}, {"data", ""}})), "null");
    EXPECT_EQ(reply_text(call("store_read", {{"name", "threads/a-b_C9.json"}})), "\"\"");
    EXPECT_EQ(names_in(storage() + "/threads"), std::vector<std::string>{"a-b_C9.json"});  // no temporary left

    EXPECT_EQ(reply_text(call("store_delete", {{"name", "threads/a-b_C9.json"}})), "null");
    EXPECT_FALSE(fs::exists(storage() + "/threads/a-b_C9.json"));
    // Deleting is repeatable: a file already gone, or never written like `device.json`, still
    // answers `null`.
    EXPECT_EQ(reply_text(call("store_delete", {{"name", "threads/a-b_C9.json"}})), "null");
    EXPECT_EQ(reply_text(call("store_delete", {{"name", "device.json"}})), "null");
}

TEST_F(Store, BadKeysAreRefusedBeforeTheDiskIsTouched) {
    // Keys are matched exactly, case included. Nothing is normalised first, so even
    // `./state.json`, which names a valid file, is refused.
    const char* keys[] = {"State.json",
                          "threads/.json",
                          "threads/a b.json",
                          "threads/../state.json",
                          "threads/x/y.json",
                          "other.json",
                          "",
                          "state.json/",
                          "/state.json",
                          "threads/t1.JSON",
                          "threads/t1.json.tmp",
                          "./state.json",
                          "threads/t.1.json"};
    for (const char* key : keys) {
        for (const char* command : {"store_read", "store_write", "store_delete"}) {
            // One payload serves all three commands; the extra `data` does not disturb read and
            // delete.
            auto r = call(command, {{"name", key}, {"data", "x"}});
            ASSERT_FALSE(r.ok()) << command << " " << key;
            EXPECT_EQ(r.message(), std::string("bad store key ") + key);
        }
    }
    // Even a read creates the folder once its key is accepted, so its absence shows that the key
    // check comes first.
    EXPECT_FALSE(fs::exists(dir_ / "data"));
}

TEST_F(Store, LinkedFoldersAreRefused) {
    TempDir elsewhere;
    fs::create_directories(storage());
    fs::create_symlink(elsewhere.path(), storage() + "/threads");
    for (const char* command : {"store_read", "store_write", "store_delete"}) {
        auto r = call(command, {{"name", "threads/t1.json"}, {"data", "x"}});
        EXPECT_EQ(reply_text(r), "failed: The thread storage folder is a symbolic link") << command;
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    // The linked `threads` folder blocks only its own keys; files directly in the storage folder
    // still work.
    EXPECT_EQ(reply_text(call("store_write", {{"name", "state.json"}, {"data", "ok"}})), "null");

    // Removes the `threads` link itself, not the folder it points to, so `elsewhere` survives to
    // be the target of the storage folder's link.
    fs::remove_all(storage());
    fs::create_symlink(elsewhere.path(), storage());
    for (const char* command : {"store_read", "store_write", "store_delete"}) {
        auto r = call(command, {{"name", "state.json"}, {"data", "x"}});
        EXPECT_EQ(reply_text(r), "failed: The app storage folder is a symbolic link") << command;
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(Store, LinkedFileIsNotFollowedOnReadAndIsReplacedOnWrite) {
    TempDir elsewhere;
    write_file(elsewhere / "secret", "outside");
    fs::create_directories(storage() + "/threads");
    fs::create_symlink(elsewhere / "secret", storage() + "/threads/t1.json");
    // ELOOP is what open reports when told not to follow a link. The read fails with it and does
    // not pass the link off as a missing file.
    EXPECT_EQ(reply_text(call("store_read", {{"name", "threads/t1.json"}})), "failed: " + os_error_text(ELOOP));

    EXPECT_EQ(reply_text(call("store_write", {{"name", "threads/t1.json"}, {"data", "inside"}})), "null");
    // Renaming onto a link replaces the link itself, so the new text lands in the storage folder
    // and the old target keeps its content.
    EXPECT_FALSE(fs::is_symlink(storage() + "/threads/t1.json"));
    EXPECT_EQ(read_file(storage() + "/threads/t1.json"), "inside");
    EXPECT_EQ(read_file(elsewhere / "secret"), "outside");
}

TEST_F(Store, ReadRefusesSpecialFilesAndInvalidText) {
    fs::create_directories(storage() + "/threads");
    ::mkfifo((storage() + "/threads/fifo.json").c_str(), 0600);  // must not block the main thread
    fs::create_directories(storage() + "/threads/dir.json");
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so the text is invalid
    // UTF-8.
    write_file(storage() + "/state.json", "{\"a\":\"\xC3\x28\"}");
    // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here, so
    // such a read would hang the test instead of failing it.
    EXPECT_EQ(reply_text(call("store_read", {{"name", "threads/fifo.json"}})),
              "failed: Expected a regular storage file");
    EXPECT_EQ(reply_text(call("store_read", {{"name", "threads/dir.json"}})),
              "failed: Expected a regular storage file");
    EXPECT_EQ(reply_text(call("store_read", {{"name", "state.json"}})), "failed: stream did not contain valid UTF-8");
    // Delete reports the system's own error: on Linux, unlinking a directory gives EISDIR.
    EXPECT_EQ(reply_text(call("store_delete", {{"name", "threads/dir.json"}})), "failed: " + os_error_text(EISDIR));
}

TEST_F(Store, FailedWriteLeavesTheOldContentAndNoTemporary) {
    ASSERT_TRUE(store::store_write("state.json", "good").ok());

    // A file-size limit makes the write itself fail part-way.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ kills the process. With the signal ignored, the write returns EFBIG
    // instead.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; with the hard limit unchanged, the process may raise it
    // again afterwards.
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // Of the 100000 bytes only the first 1000 fit. The limit and handler are put back before the
    // first assertion, since a failed ASSERT leaves the test at once.
    auto r = store::store_write("state.json", std::string(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), os_error_text(EFBIG));
    EXPECT_EQ(read_file(storage() + "/state.json"), "good");
    EXPECT_EQ(names_in(storage()), std::vector<std::string>{"state.json"});

    // The rename fails when a folder stands where the file goes.
    fs::create_directories(storage() + "/threads/t1.json/inner");
    // A file cannot be renamed over a directory, so this failure comes after the temporary was
    // fully written, and the temporary must still be cleaned up.
    r = store::store_write("threads/t1.json", "new");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), os_error_text(EISDIR));
    EXPECT_EQ(names_in(storage() + "/threads"), std::vector<std::string>{"t1.json"});
}

TEST_F(Store, ExistingTemporaryNameFailsWithoutTouchingIt) {
    ASSERT_TRUE(store::store_write("device.json", "old").ok());
    // Occupy every temporary name this process could use next.
    std::string prefix = storage() + "/device." + std::to_string(::getpid()) + ".";
    // The range is wide because earlier writes in the same process may already have used up low
    // numbers.
    for (int n = 0; n < 2000; ++n) write_file(prefix + std::to_string(n) + ".tmp", "blocker");
    auto r = store::store_write("device.json", "new");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), os_error_text(EEXIST));
    EXPECT_EQ(read_file(storage() + "/device.json"), "old");
    // Cleanup after a failure may remove only a temporary that the write itself created, never one
    // it found in place.
    for (int n = 0; n < 2000; ++n) EXPECT_EQ(read_file(prefix + std::to_string(n) + ".tmp"), "blocker");

    for (int n = 0; n < 2000; ++n) fs::remove(prefix + std::to_string(n) + ".tmp");
    // Once the names are free the next write succeeds, so the failure leaves no lasting state
    // behind.
    EXPECT_TRUE(store::store_write("device.json", "after").ok());
    EXPECT_EQ(read_file(storage() + "/device.json"), "after");
}

TEST_F(Store, ArgumentsAreDecodedFirst) {
    EXPECT_EQ(reply_text(call("store_write", {{"name", "state.json"}})),
              "failed: invalid args `data` for command `store_write`: command store_write missing required key data");
    EXPECT_EQ(reply_text(call("store_read", {{"name", 5}})),
              "failed: invalid args `name` for command `store_read`: invalid type: integer `5`, expected a string");
    // Arguments are decoded before the store is reached, so neither bad call creates the folder.
    EXPECT_FALSE(fs::exists(dir_ / "data"));
    CommandTable table;
    register_store_commands(table);
    // The commands are registered for the main thread, which is why a read that blocks, as on the
    // FIFO above, would matter.
    for (const char* name : {"store_read", "store_write", "store_delete"})
        EXPECT_EQ(table.find(name)->runs, Runs::MainThread);
}
