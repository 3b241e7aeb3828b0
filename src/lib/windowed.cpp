// The windowed application's start-up, in its fixed order: shell, registries, menu hook,
// dispatcher, configuration (on its own 8 MiB thread), window, search path, event loop; the
// login shell's search path is probed on a thread of its own meanwhile. The exit clean-up runs
// when the window has closed.
#include <pthread.h>
#include <future>
#include <memory>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "config/app_config.h"
#include "lib/dispatch.h"
#include "lib/menu.h"
#include "lib/registries.h"
#include "lib/run.h"
#include "lib/search_path.h"
#include "platform/shell/shell.h"

namespace brindlex {
namespace {

constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

struct ConfigThread {
    pthread_t thread{};
    std::optional<Result<config::AppConfig>> built;
};

void* build_config(void* data) {
    auto* job = static_cast<ConfigThread*>(data);
    job->built.emplace(config::build_app_config());
    return nullptr;
}

ConfigThread* start_context_thread() {
    auto* job = new ConfigThread();
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kConfigThreadStack);
    int error = pthread_create(&job->thread, &attributes, build_config, job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    return job;
}

// The configuration the thread built, or the reason it has none.
Result<config::AppConfig> join_context_thread(ConfigThread* job) {
    pthread_join(job->thread, nullptr);
    std::unique_ptr<ConfigThread> owned(job);
    if (!owned->built) return fail("the configuration thread ended without a result");
    return std::move(*owned->built);
}

}  // namespace

void run_windowed() {
    if (auto shell = platform::init_shell(); !shell.ok()) {
        std::fprintf(stderr, "error while building Brindlex: %s\n", shell.message().c_str());
        std::abort();
    }
    // The user's shell start-up files may take a while to run; the window does not wait for
    // them. The probe starts after the shell has set its own environment (its child copies the
    // environment), and PATH changes on this thread before the event loop runs, so before the
    // page's first command and before the application starts any program of its own. WebKit's
    // helper processes, started with the window, keep the PATH the application was given.
    auto search_path = std::async(std::launch::async, compute_search_path);
    register_registries();

    platform::ShellHooks hooks;
    hooks.on_setup = build_app_menu;
    install_command_dispatcher();
    hooks.on_command = dispatch_command;
    hooks.on_exit = handle_app_exit;

    auto config = join_context_thread(start_context_thread());
    if (!config.ok()) {
        std::fprintf(stderr, "Brindlex: the generated configuration failed during creation: %s\n", config.message().c_str());
        std::exit(101);
    }

    if (auto built = platform::build_app(*config, std::move(hooks)); !built.ok()) {
        std::fprintf(stderr, "error while building Brindlex: %s\n", built.message().c_str());
        std::abort();
    }
    set_search_path(search_path.get());
    platform::run_event_loop();
}

}  // namespace brindlex
