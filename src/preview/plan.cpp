// Preview planning: the supported dev scripts and runners as tables, package.json read with
// its size and link checks, and a port the system hands out on 127.0.0.1.
#include "preview/plan.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "fs/workspace_rule.h"
#include "util/fd.h"
#include "util/fd_io.h"
#include "util/os_error.h"

namespace brindlex {
namespace {

using nlohmann::json;

constexpr std::size_t kPackageJsonMaxBytes = 1048576;
constexpr const char* kNoPackage = "Choose the project folder containing package.json.";
constexpr const char* kNotJson = "Cannot read package.json";
constexpr const char* kNoDev = "No dev script in this package.";
constexpr const char* kUnsupported = "Unsupported dev script. Use a standard Vite, Next.js, Astro or Nuxt dev script.";

// `script` must equal the whole trimmed dev script. `appended` carries its own leading space,
// since it is joined directly behind the port.
struct DevScript {
    std::string_view script;
    std::string_view host_option;
    std::string_view appended;
};

// Rows match exactly, so `vite --port 3000` is refused and cannot clash with the planned port.
// --strictPort makes Vite stop when the port is taken instead of moving to another, which would
// leave launch.port wrong.
constexpr DevScript kDevScripts[] = {
    {"vite", "--host", " --strictPort"},
    {"vite dev", "--host", " --strictPort"},
    {"vite serve", "--host", " --strictPort"},
    {"astro dev", "--host", ""},
    {"nuxt dev", "--host", ""},
    {"next dev", "--hostname", ""},
    {"next dev --turbo", "--hostname", ""},
    {"next dev --turbopack", "--hostname", ""},
};

struct Runner {
    std::string_view name;  // packageManager name or lock file
    std::string_view command;
};

constexpr Runner kManagerRunners[] = {{"bun", "bun run dev"}, {"pnpm", "pnpm run dev"}, {"yarn", "yarn dev"}};
// Order decides when a project holds several lock files: pnpm-lock.yaml wins over yarn.lock.
constexpr Runner kLockFileRunners[] = {
    {"pnpm-lock.yaml", "pnpm run dev"},
    {"yarn.lock", "yarn dev"},
    {"bun.lock", "bun run dev"},
    {"bun.lockb", "bun run dev"},
};
// npm needs the `--` to pass the options behind it on to the script instead of reading them
// itself.
constexpr std::string_view kNpmRunner = "npm run dev --";

// Only ASCII spaces and tabs: a script with other white space around it would not take the
// options npm appends on the same command line.
std::string_view trim_spaces_and_tabs(std::string_view text) {
    // With two spaces before `vite` and one behind, first is 2 and last is 5, so four characters
    // remain. Blank text gives an empty view, which matches no known script.
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

Result<std::string> read_package_json(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return fail(kNoPackage);
        return os_error(errno);
    }
    // lstat does not follow links, so a linked package.json is not a regular file here and is
    // refused.
    if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(kPackageJsonMaxBytes)) return fail(kNoPackage);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        if (errno == ELOOP || errno == ENOENT) return fail(kNoPackage);  // swapped for a link meanwhile
        return os_error(errno);
    }
    // One byte beyond the limit is asked for, so that a file at the limit (1048576) can be told
    // from a longer one (1048577).
    std::string content = TRY(read_at_most(fd.get(), kPackageJsonMaxBytes + 1));
    if (content.size() > kPackageJsonMaxBytes) return fail(kNoPackage);  // grew since lstat
    return content;
}

// The order of choice is a known packageManager name, a lock file, then npm. The returned view
// points at a constant, so it outlives `package`.
std::string_view runner_for(const json& package, const std::string& folder) {
    auto manager = package.find("packageManager");
    if (manager != package.end() && manager->is_string()) {
        std::string_view text = manager->get_ref<const std::string&>();
        std::string_view name = text.substr(0, text.find('@'));
        for (const auto& runner : kManagerRunners)
            if (runner.name == name) return runner.command;
    }
    for (const auto& runner : kLockFileRunners) {
        struct stat info {};
        std::string path = folder + "/" + std::string(runner.name);
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return runner.command;
    }
    return kNpmRunner;
}

// A port that is free at this moment: bound on 127.0.0.1 port 0, read back, released.
Result<int> free_loopback_port() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return os_error(errno);
    int yes = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) return os_error(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below reads its choice back into `address`.
    address.sin_port = 0;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return os_error(errno);
    if (::listen(fd.get(), 128) != 0) return os_error(errno);
    socklen_t size = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return os_error(errno);
    // The port is in network byte order: without ntohs, 40000 would read as 16540 on a
    // little-endian machine.
    return static_cast<int>(ntohs(address.sin_port));
}

std::string join(const std::string& folder, const std::string& relative) {
    if (!folder.empty() && folder.back() == '/') return folder + relative;
    return folder + "/" + relative;
}

}  // namespace

Result<PreviewLaunch> plan_preview_launch(const std::string& working_folder, const json& arguments) {
    std::string folder = ".";
    if (arguments.is_object()) {
        auto given = arguments.find("folder");
        if (given != arguments.end() && given->is_string()) folder = given->get<std::string>();
    }
    std::string package_folder = working_folder;
    if (folder != ".") {
        TRY_VOID(resolve_workspace_folder(working_folder, folder));
        package_folder = join(working_folder, folder);
    }

    std::string text = TRY(read_package_json(join(package_folder, "package.json")));
    // With `false` a syntax error gives a discarded value instead of an exception.
    json package = json::parse(text, nullptr, false);
    if (package.is_discarded()) return fail(kNotJson);

    // Points into `package`. Valid JSON of another shape, such as an array or a numeric dev entry,
    // leaves it null and ends in kNoDev.
    const json* dev = nullptr;
    if (package.is_object()) {
        auto scripts = package.find("scripts");
        if (scripts != package.end() && scripts->is_object()) {
            auto found = scripts->find("dev");
            if (found != scripts->end() && found->is_string()) dev = &*found;
        }
    }
    if (!dev) return fail(kNoDev);
    // A view into `package`, which must stay alive and unchanged until launch.script copies the
    // text.
    std::string_view script = trim_spaces_and_tabs(dev->get_ref<const std::string&>());
    const DevScript* known = nullptr;
    for (const auto& entry : kDevScripts)
        if (entry.script == script) known = &entry;
    if (!known) return fail(kUnsupported);

    std::string_view runner = runner_for(package, package_folder);
    // Last of the steps that return a failure, so no socket is opened for a project that is
    // refused.
    int port = TRY(free_loopback_port());
    PreviewLaunch launch;
    launch.cwd = package_folder;
    launch.port = port;
    launch.command = std::string(runner) + " " + std::string(known->host_option) + " 127.0.0.1 --port " +
                     std::to_string(port) + std::string(known->appended);
    launch.script = std::string(script);
    return launch;
}

json preview_launch_json(const PreviewLaunch& launch) {
    return json{{"cwd", launch.cwd}, {"port", launch.port}, {"command", launch.command}, {"script", launch.script}};
}

}  // namespace brindlex
