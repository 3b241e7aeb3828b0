// The windowed application's start-up, in its fixed order: shell, registries and protocol
// drivers, menu hook, dispatcher, configuration (on its own 8 MiB thread), window, event loop;
// the login shell's search path is probed on a thread of its own meanwhile and set once known,
// or first by the first command that may start a program. The exit clean-up runs when the
// window has closed.
#include <pthread.h>
#include <future>
#include <memory>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/menu.h"
#include "app/modules.h"
#include "app/registries.h"
#include "app/run.h"
#include "config/app_config.h"
#include "lib/dispatch.h"
#include "platform/shell/shell.h"
#include "store/earlier_builds.h"
#include "util/process/search_path.h"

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
    // The user's shell start-up files may take a while to run; neither the window nor the page's
    // load waits for them. The probe starts after the shell has set its own environment (its
    // child copies the environment), and PATH changes on the main thread before the first
    // command that may start a program runs, so before the application starts any program of its
    // own; the page's storage reads go ahead. WebKit's helper processes, started with the window,
    // keep the PATH the application was given.
    std::promise<std::string> found;
    auto search_path = std::make_shared<PendingSearchPath>(found.get_future());
    std::thread([found = std::move(found), search_path]() mutable {
        found.set_value(compute_search_path());
        platform::post_to_main_thread([search_path] { search_path->settle(); });
    }).detach();
    register_registries();
    register_protocol_drivers();
    store::remove_files_of_earlier_builds();

    platform::ShellHooks hooks;
    hooks.on_setup = build_app_menu;
    CommandTable commands;
    register_all_commands(commands);
    install_command_dispatcher(std::move(commands));
    hooks.on_command = [search_path](CommandCall call, ReplyChannel& reply) {
        search_path->before(call.name);
        return dispatch_command(std::move(call), reply);
    };
    hooks.on_exit = handle_app_exit;

    auto config = join_context_thread(start_context_thread());
    if (!config.ok()) {
        std::fprintf(stderr, "Brindlex: the generated configuration failed during creation: %s\n",
                     config.message().c_str());
        std::exit(101);
    }

    if (auto built = platform::build_app(*config, std::move(hooks)); !built.ok()) {
        std::fprintf(stderr, "error while building Brindlex: %s\n", built.message().c_str());
        std::abort();
    }
    platform::run_event_loop();
}

}  // namespace brindlex
