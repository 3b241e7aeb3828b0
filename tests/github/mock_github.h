// The loopback GitHub for one test: a fresh home (GitSandbox), a test certificate, the mock
// server of tests/mock_github on 127.0.0.1:443 with a scripted state, bare repositories it serves
// as https://github.com/OWNER/NAME.git, and gh's environment (token, empty config, fresh TMPDIR).
// Only usable inside the loopback namespace that main() sets up.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/git_sandbox.h"
#include "support/python_server.h"

namespace brindlex::test {

// Empty when the tests run inside the namespace; otherwise why they cannot.
extern std::string g_namespace_problem;

class MockGitHub {
  public:
    // `state`: token, user {login, avatar_url}, repos {"owner/name": {pulls: [...], ...}}.
    explicit MockGitHub(nlohmann::json state, std::optional<std::string> token = "t0k")
        : cert_env_("SSL_CERT_FILE", box_ / "tls/cert.pem"),
          git_ca_env_("GIT_SSL_CAINFO", box_ / "tls/cert.pem"),
          token_env_("GH_TOKEN", token),
          config_env_("GH_CONFIG_DIR", box_ / "gh-config"),
          tmp_env_("TMPDIR", box_ / "tmp"),
          host_env_("GH_HOST", std::nullopt),
          enterprise_env_("GH_ENTERPRISE_TOKEN", std::nullopt),
          github_token_env_("GITHUB_TOKEN", std::nullopt) {
        for (const char* dir : {"tls", "gh-config", "tmp", "gitroot"}) std::filesystem::create_directories(box_ / dir);
        auto made =
            run_process({"/bin/sh", std::string(BRINDLEX_TEST_SOURCE) + "/mock_github/make_cert.sh", box_ / "tls"});
        EXPECT_EQ(made.status, 0) << made.err;
        write_file(box_ / "state.json", state.dump());
        write_file(box_ / "requests.jsonl", "");
        server_ = std::make_unique<PythonServer>(std::vector<std::string>{
            std::string(BRINDLEX_TEST_SOURCE) + "/mock_github/server.py", "--cert", box_ / "tls/cert.pem", "--key",
            box_ / "tls/key.pem", "--state", box_ / "state.json", "--git-root", box_ / "gitroot", "--log",
            box_ / "requests.jsonl"});
        EXPECT_EQ(server_->port(), 443) << "the mock did not start";
    }

    GitSandbox& box() { return box_; }
    std::string operator/(const std::string& name) const { return box_ / name; }

    // A bare repository served as https://github.com/OWNER/NAME.git, holding `from`'s branches.
    std::string serve(const std::string& full, const std::optional<std::string>& from = std::nullopt) {
        std::string bare = box_ / ("gitroot/" + full + ".git");
        std::filesystem::create_directories(std::filesystem::path(bare).parent_path());
        if (from)
            box_.git(box_.home(), {"clone", "-q", "--bare", *from, bare});
        else
            box_.git(box_.home(), {"init", "-q", "--bare", "-b", "main", bare});
        return bare;
    }
    static std::string url(const std::string& full) { return "https://github.com/" + full + ".git"; }

    // Every request the mock saw, oldest first.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> all;
        std::ifstream in(box_ / "requests.jsonl");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) all.push_back(nlohmann::json::parse(line));
        return all;
    }
    std::vector<nlohmann::json> operations(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (auto& r : requests())
            if (r.value("operation", "") == name) found.push_back(r);
        return found;
    }

  private:
    GitSandbox box_;
    ScopedEnv cert_env_, git_ca_env_, token_env_, config_env_, tmp_env_, host_env_, enterprise_env_, github_token_env_;
    std::unique_ptr<PythonServer> server_;
};

#define SKIP_WITHOUT_NAMESPACE()                                                                                   \
    do {                                                                                                           \
        if (!::brindlex::test::g_namespace_problem.empty()) GTEST_SKIP() << ::brindlex::test::g_namespace_problem; \
    } while (0)

}  // namespace brindlex::test
