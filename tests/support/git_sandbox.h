// A home of its own for tests that drive the real git: HOME, XDG folders and the Trash in a
// temporary folder on HOME's filesystem, no system git configuration, a fixed identity; real
// repositories made with the real git; the git module's commands called through the table.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/command.h"
#include "support/test_support.h"

namespace brindlex::test {

class GitSandbox {
  public:
    GitSandbox()
        : home_(true),
          home_env_("HOME", home_.path()),
          data_env_("XDG_DATA_HOME", home_ / ".local/share"),
          config_env_("XDG_CONFIG_HOME", home_ / ".config"),
          nosystem_env_("GIT_CONFIG_NOSYSTEM", "1"),
          global_env_("GIT_CONFIG_GLOBAL", std::nullopt) {
        write_file(home_ / ".gitconfig",
                   "[user]\n\tname = Test User\n\temail = test@example.com\n[init]\n\tdefaultBranch = main\n"
                   "[protocol \"file\"]\n\tallow = always\n[advice]\n\tdetachedHead = false\n");
        std::filesystem::create_directories(home_ / ".local/share");
    }

    const std::string& home() const { return home_.path(); }
    std::string operator/(const std::string& name) const { return home_ / name; }
    std::string trash_files() const { return home_ / ".local/share/Trash/files"; }

    // The real git in a folder; the test fails when it exits non-zero.
    std::string git(const std::string& cwd, const std::vector<std::string>& args) const {
        auto result = git_try(cwd, args);
        EXPECT_EQ(result.status, 0) << "git failed in " << cwd << ": " << result.err;
        return result.out;
    }
    ProcessResult git_try(const std::string& cwd, const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"/usr/bin/git"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, cwd);
    }

    // A repository with one committed file `a.txt` (three lines) on main.
    std::string repo(const std::string& name) const {
        std::string dir = home_ / name;
        std::filesystem::create_directories(dir);
        git(dir, {"init", "-q", "-b", "main"});
        write_file(dir + "/a.txt", "one\ntwo\nthree\n");
        commit_all(dir, "first");
        return dir;
    }
    void commit_all(const std::string& dir, const std::string& message) const {
        git(dir, {"add", "-A"});
        git(dir, {"commit", "-q", "-m", message});
    }
    // A bare repository holding a clone of `from` (main pushed), as a remote by path.
    std::string bare_from(const std::string& from, const std::string& name) const {
        std::string bare = home_ / name;
        git(home_.path(), {"clone", "-q", "--bare", from, bare});
        return bare;
    }

    // Gives the repository a .git/config whose fsmonitor hook and external diff append to a
    // marker file (the external diff also prints in place of the patch); answers the marker.
    std::string hostile_config(const std::string& dir) const {
        std::string marker = home_ / "marker";
        write_script(home_ / "hook", "/usr/bin/printf 'ran\\n' >> '" + marker + "'\necho REPLACED");
        git(dir, {"config", "core.fsmonitor", home_ / "hook"});
        git(dir, {"config", "diff.external", home_ / "hook"});
        return marker;
    }

    // Leaves `file` conflicted (UU) on main after merging a branch that changed it too.
    void conflict(const std::string& dir, const std::string& file) const {
        git(dir, {"switch", "-q", "-c", "other"});
        write_file(dir + "/" + file, "theirs\n");
        commit_all(dir, "theirs");
        git(dir, {"switch", "-q", "main"});
        write_file(dir + "/" + file, "ours\n");
        commit_all(dir, "ours");
        EXPECT_NE(git_try(dir, {"merge", "-q", "other"}).status, 0);
    }

    // A clone (folder `name`) of a bare copy of `src` (folder `name` + ".git", its origin).
    std::string clone_through_bare(const std::string& src, const std::string& name) const {
        std::string bare = bare_from(src, name + ".git");
        git(home_.path(), {"clone", "-q", bare, home_ / name});
        return home_ / name;
    }

  private:
    TempDir home_;
    ScopedEnv home_env_, data_env_, config_env_, nosystem_env_, global_env_;
};

// Calls a command of the table as the interface would; a failure comes back as its text.
struct Reply {
    bool ok = false;
    std::string text;  // the JSON text, the raw string, or the failure text
    nlohmann::json json() const { return nlohmann::json::parse(text); }
};

inline Reply call_command(const std::string& name, nlohmann::json args) {
    const CommandSpec* spec = all_commands().find(name);
    if (!spec) return {false, "no command " + name};
    auto result = spec->body(CommandCall{name, std::move(args), "main"});
    if (!result.ok()) return {false, result.message()};
    if (auto* json = std::get_if<JsonText>(&*result)) return {true, json->text};
    if (auto* raw = std::get_if<RawString>(&*result)) return {true, raw->text};
    return {false, "bytes"};
}

inline bool exists_nofollow(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace brindlex::test
