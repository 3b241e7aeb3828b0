// Descriptor watches on GLib's default main context, the one GTK's loop runs.
#include "platform/main_loop.h"

#include <glib-unix.h>
#include <glib.h>

namespace brindlex::platform {
namespace {

class GlibWatch final : public MainLoopWatch {
  public:
    // The callback lives with the source (GLib keeps it through a dispatch in progress), not
    // with this object, which another thread may destroy meanwhile.
    GlibWatch(int fd, std::function<bool()> ready) {
        source_ = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_OUT | G_IO_ERR | G_IO_HUP));
        // A descriptor source calls its callback as a GUnixFDSourceFunc; GLib's G_SOURCE_FUNC is
        // the cast it documents for handing one over as the generic GSourceFunc.
        GUnixFDSourceFunc on_ready = [](gint, GIOCondition, gpointer data) -> gboolean {
            auto* callback = static_cast<std::function<bool()>*>(data);
            return (*callback)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        };
        g_source_set_callback(source_, G_SOURCE_FUNC(on_ready), new std::function<bool()>(std::move(ready)),
                              [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
        g_source_attach(source_, nullptr);
    }
    ~GlibWatch() override {
        g_source_destroy(source_);
        g_source_unref(source_);
    }
    GlibWatch(const GlibWatch&) = delete;
    GlibWatch& operator=(const GlibWatch&) = delete;

  private:
    GSource* source_ = nullptr;
};

}  // namespace

std::unique_ptr<MainLoopWatch> watch_writable(int fd, std::function<bool()> ready) {
    return std::make_unique<GlibWatch>(fd, std::move(ready));
}

bool iterate_main_loop(bool may_block) { return g_main_context_iteration(nullptr, may_block ? TRUE : FALSE); }

}  // namespace brindlex::platform
