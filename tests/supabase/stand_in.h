// The loopback Supabase of tests/mock_supabase/stand_in.py for one test: its process (the
// management API stand-in and a real PostgreSQL 15 it owns), a home folder holding the CLI's
// profile and token, PATH holding the real `supabase` of tests/agent-tools, and SQL through psql.
// Only usable inside the loopback namespace that main() sets up.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_ends.h"
#include "support/test_support.h"

namespace brindlex::test {

inline constexpr const char* kSupabaseRef = "abcdefghijklmnopqrst";
inline constexpr const char* kSupabaseDbHost = "db.abcdefghijklmnopqrst.mock.test";

// Empty when the tests run inside the namespace; otherwise why they cannot.
extern std::string g_namespace_problem;

inline std::string supabase_cli() {
    return std::string(BRINDLEX_TEST_SOURCE) + "/agent-tools/node_modules/.bin/supabase";
}

class SupabaseStandIn {
  public:
    // `options`: "--no-database" (nothing listens on the database port), "--plain" (no TLS).
    explicit SupabaseStandIn(const std::vector<std::string>& options = {})
        : home_env_("HOME", home_.path()), path_env_("PATH", path_before_system(home_ / "bin")) {
        make_link(supabase_cli(), home_ / "bin/supabase");
        std::string script = std::string(BRINDLEX_TEST_SOURCE) + "/mock_supabase/stand_in.py";
        std::vector<std::string> args{"/usr/bin/python3", "-B", script, "--home", home_.path()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_t test = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            end_with_parent(test);  // its database dies with it in turn
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(out[0]);
        ready_ = nlohmann::json::parse(line, nullptr, false);
    }
    ~SupabaseStandIn() {
        if (stdin_ >= 0) ::close(stdin_);  // the stand-in stops its database and ends
        if (pid_ <= 0) return;
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);  // its database dies with it
        ::waitpid(pid_, nullptr, 0);
    }
    SupabaseStandIn(const SupabaseStandIn&) = delete;
    SupabaseStandIn& operator=(const SupabaseStandIn&) = delete;

    bool started() const { return ready_.is_object(); }
    std::string home() const { return home_.path(); }

    // A linked project in the home folder: config.toml, the ref and these migration files.
    std::string project(const std::vector<std::string>& migrations, bool linked = true) const {
        std::string root = home_ / "project";
        write_file(root + "/supabase/config.toml", "project_id = \"project\"\n");
        ::mkdir((root + "/supabase/migrations").c_str(), 0755);
        for (const auto& name : migrations) write_file(root + "/supabase/migrations/" + name, "select 1;\n");
        if (linked) write_file(root + "/supabase/.temp/project-ref", kSupabaseRef);
        return root;
    }

    // SQL as the database's superuser; the output of psql, or its error text after "ERR:".
    std::string sql(const std::string& statements) const {
        auto done = run_process(
            {"/usr/bin/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", ready_.value("dsn", ""), "-c", statements});
        return done.status == 0 ? done.out : "ERR:" + done.err;
    }
    std::string set_history(const std::vector<std::string>& versions) const {
        std::string rows;
        for (const auto& v : versions)
            rows += (rows.empty() ? "" : ",") + std::string("('") + v + "', '{}', 'm" + v + "')";
        return sql("truncate supabase_migrations.schema_migrations;" +
                   (rows.empty() ? "" : "insert into supabase_migrations.schema_migrations values " + rows + ";"));
    }

  private:
    static void make_link(const std::string& target, const std::string& link) {
        write_file(link, "");
        ::unlink(link.c_str());
        if (::symlink(target.c_str(), link.c_str()) != 0) ADD_FAILURE() << "symlink " << link;
    }

    TempDir home_;
    ScopedEnv home_env_, path_env_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    nlohmann::json ready_;
};

}  // namespace brindlex::test
