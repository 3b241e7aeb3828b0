// Benchmark: the deployment scan through the dispatcher against ripgrep listing the same file
// names, on a generated workspace of 800 folders up to 5 levels deep with nested `.gitignore`
// files and just under 3 MiB of manifests. rg runs as `rg --files --hidden --no-require-git
// --max-depth 6` with the scan's 32 names as globs (and the workflow folders), piped to `cat`.
// Both run alternately, 7 times each; medians. Checks that both find the same files, and writes
// the scan's answer to deployment-scan.json beside it for the planner's benchmark
// (BRINDLEX_DEPLOY_SCAN=... npx vitest bench --run bench/deployPlan.bench.ts in ui/).
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/modules.h"
#include "lib/command.h"
#include "lib/dispatch.h"

namespace {

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
void make(const std::string& path) { ::mkdir(path.c_str(), 0755); }

const char* kNames[] = {"package.json", "wrangler.toml",  "wrangler.json",      "wrangler.jsonc",
                        "vercel.json",  "netlify.toml",   "firebase.json",      "fly.toml",
                        "railway.json", "Makefile",       "turbo.json",         "nx.json",
                        "compose.yml",  "compose.yaml",   "docker-compose.yml", "docker-compose.yaml",
                        "Cargo.toml",   "pyproject.toml", "package-lock.json",  "pnpm-lock.yaml",
                        "yarn.lock",    "bun.lock",       "bun.lockb",          "pnpm-workspace.yaml",
                        "Dockerfile",   "deploy.sh",      "scripts/deploy.sh",  "serverless.yml",
                        "render.yaml",  "go.mod",         "requirements.txt",   "tauri.conf.json"};

// A package manifest of about `size` bytes: scripts, dependencies on its neighbours, padding.
std::string manifest(int n, std::size_t size) {
    std::string text = "{\n  \"name\": \"pkg-" + std::to_string(n) +
                       "\",\n  \"scripts\": {\"build\": \"tsc -b\", \"deploy\": \"wrangler deploy\"},\n";
    text += "  \"dependencies\": {\"pkg-" + std::to_string(n / 2) + "\": \"workspace:*\", \"react\": \"^19.0.0\"},\n";
    text += "  \"description\": \"";
    while (text.size() + 4 < size) text += "lorem ipsum dolor sit amet ";
    text.resize(size - 4);
    text += "\"\n}\n";
    return text;
}

struct Tree {
    std::size_t folders = 0;  // below the root, visible to both walkers
    std::size_t ignored = 0;  // folders the ignore files hide
    std::size_t manifest_bytes = 0;
};

// 8 groups, each a tree of apps and modules down to depth 5; about one folder in seven holds
// manifests, and every group's `.gitignore` hides a generated folder full of them.
Tree generate(const std::string& root) {
    Tree tree;
    make(root);
    write(root + "/.gitignore", "*.log\n/tmp-*/\n");
    write(root + "/package.json", manifest(0, 2000));
    write(root + "/pnpm-lock.yaml", "lockfileVersion: 9\n");
    write(root + "/turbo.json", "{\"tasks\": {\"deploy\": {\"dependsOn\": [\"^build\"]}}}\n");
    tree.manifest_bytes += 2000 + 51;
    int n = 0;
    std::vector<std::pair<std::string, int>> frontier;
    for (int g = 0; g < 8; ++g) frontier.emplace_back("g" + std::to_string(g), 1);
    std::size_t budget = 799;
    std::size_t next = 0;
    while (next < frontier.size() && tree.folders < budget) {
        auto [relative, depth] = frontier[next++];
        std::string path = root + "/" + relative;
        make(path);
        ++tree.folders;
        ++n;
        if (depth == 1) {
            write(path + "/.gitignore", "generated/\n*.tmp\n");
            make(path + "/generated");
            write(path + "/generated/package.json", manifest(n, 4000));
            ++tree.ignored;
        }
        if (n % 7 == 0) {
            write(path + "/package.json", manifest(n, 26'500));
            write(path + "/yarn.lock", "# lock\n");
            tree.manifest_bytes += 26'500;
            if (n % 3 == 0) {
                write(path + "/wrangler.toml", "name = \"w" + std::to_string(n) + "\"\nmain = \"src/index.ts\"\n");
                tree.manifest_bytes += 40;
            }
            if (n % 5 == 0) write(path + "/Dockerfile", "FROM node:20\n");
            if (depth <= 3 && n % 2 == 0) {
                make(path + "/.github");
                make(path + "/.github/workflows");
                write(path + "/.github/workflows/deploy.yml",
                      "on: push\njobs:\n  deploy:\n    runs-on: ubuntu-latest\n    steps:\n      - run: npm run "
                      "deploy\n");
                tree.manifest_bytes += 90;
            }
            if (depth <= 3 && n % 4 == 0 && tree.folders < budget) {
                make(path + "/scripts");
                ++tree.folders;
                write(path + "/scripts/deploy.sh", "#!/bin/sh\nnpm run deploy\n");
            }
        }
        if (depth < 5) {
            int children = depth == 1 ? 5 : depth == 2 ? 4 : 3;
            for (int c = 0; c < children; ++c) frontier.emplace_back(relative + "/m" + std::to_string(c), depth + 1);
        }
    }
    return tree;
}

struct Run {
    std::string out;
    double ms = 0;
};

Run run_shell(const std::string& command, const std::string& cwd) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    Run result;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// One call through the dispatcher, waited for as the shell waits for a reply.
Run scan_through_dispatcher(const brindlex::Dispatcher& dispatcher, const std::string& root) {
    std::mutex lock;
    std::condition_variable arrived;
    bool done = false;
    Run result;
    auto start = std::chrono::steady_clock::now();
    {
        brindlex::ReplyChannel channel("deployment_scan", [&](brindlex::Reply reply) {
            std::lock_guard guard(lock);
            if (reply.result.ok())
                result.out = std::get<brindlex::JsonText>(reply.result.value()).text;
            else
                result.out = "ERR:" + reply.result.message();
            done = true;
            arrived.notify_all();
        });
        brindlex::CommandCall call{"deployment_scan",
                                   nlohmann::json{{"root", root}, {"folders", nlohmann::json::array()}}, "main"};
        dispatcher.dispatch(std::move(call), channel);
        std::unique_lock guard(lock);
        arrived.wait(guard, [&] { return done; });
    }
    result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::set<std::string> rg_files(const std::string& text) {
    std::set<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find('\n', i);
        if (end == std::string::npos) end = text.size();
        if (end > i) out.insert(text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

std::set<std::string> scan_files(const nlohmann::json& scan) {
    std::set<std::string> out;
    for (const auto& [folder, files] : scan["projects"].items())
        for (const auto& [key, text] : files.items()) out.insert(folder == "." ? key : folder + "/" + key);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string base = argc > 1 ? argv[1] : ".";
    std::string folder = base + "/bench-deployment-scan-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // No user configuration: neither walker may see the machine's global excludes.
    setenv("HOME", folder.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    char* resolved = realpath(folder.c_str(), nullptr);
    std::string tree_root = std::string(resolved) + "/workspace";
    free(resolved);
    Tree tree = generate(tree_root);

    std::string rg = "rg --files --hidden --no-require-git --max-depth 6";
    for (const char* name : kNames)
        rg += std::string(" -g '") + (std::string(name).find('/') != std::string::npos ? "**/" : "") + name + "'";
    rg += " -g '**/.github/workflows/*' | cat";

    brindlex::TaskPool pool;
    brindlex::CommandTable table;
    brindlex::register_all_commands(table);
    brindlex::Dispatcher dispatcher(std::move(table), pool);

    std::vector<double> ours, theirs;
    std::string answer;
    std::set<std::string> our_set, rg_set;
    for (int i = 0; i < 7; ++i) {
        Run scan = scan_through_dispatcher(dispatcher, tree_root);
        ours.push_back(scan.ms);
        Run listed = run_shell(rg, tree_root);
        theirs.push_back(listed.ms);
        if (i == 0) {
            answer = scan.out;
            if (answer.starts_with("ERR:")) {
                std::fprintf(stderr, "scan failed: %s\n", answer.c_str());
                return 1;
            }
            our_set = scan_files(nlohmann::json::parse(answer));
            rg_set = rg_files(listed.out);
        }
    }
    auto parsed = nlohmann::json::parse(answer);
    std::printf(
        "deployment_scan: %zu folders (+%zu ignored), %zu bytes of manifests, %zu folders with files, %zu warnings\n",
        tree.folders, tree.ignored, tree.manifest_bytes, parsed["projects"].size(), parsed["warnings"].size());
    std::printf("  deployment_scan (dispatcher)        median %7.2f ms   ratio %.2fx\n", median(ours),
                median(ours) / median(theirs));
    std::printf("  rg --files ... -g <32 names> | cat  median %7.2f ms\n", median(theirs));
    bool same = our_set == rg_set;
    std::printf("  same file set as rg: %s (%zu files)\n", same ? "yes" : "NO", our_set.size());
    if (!same) {
        int shown = 0;
        for (const auto& p : our_set)
            if (!rg_set.count(p) && shown++ < 5) std::printf("    only ours: %s\n", p.c_str());
        for (const auto& p : rg_set)
            if (!our_set.count(p) && shown++ < 10) std::printf("    only rg: %s\n", p.c_str());
    }
    write("deployment-scan.json", answer);
    (void)run_shell("rm -rf '" + folder + "'", ".");
    return same ? 0 : 1;
}
