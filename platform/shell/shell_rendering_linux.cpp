// The rendering choice, the software rasteriser's threads and the shader cache of the web views
// (platform/shell/shell_rendering.h): the
// facts come from the environment, /dev and the X server; the environment is set before
// WebKit starts any process, and the cache folder is bound read-write into the sandbox. The
// view's settings and style sheet follow the same facts.
#include "platform/shell/shell_rendering.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/app_folders.h"
#include "platform/shell/shell_state_linux.h"

// Last: Xlib's macros (None, Status, Bool) must not reach the headers above.
#include <gdk/gdkx.h>

namespace brindlex::platform {
namespace {

bool truthy(const std::optional<std::string>& value) {
    if (!value || value->empty()) return false;
    return *value != "0" && *value != "false" && *value != "no";
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool usable_device(const char* path) {
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool any_render_node() {
    if (usable_device("/dev/nvidiactl")) return true;
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir)) {
        if (std::string_view(name).rfind("renderD", 0) != 0) continue;
        std::string path = std::string("/dev/dri/") + name;
        if (usable_device(path.c_str())) {
            found = true;
            break;
        }
    }
    g_dir_close(dir);
    return found;
}

RenderFacts gather_facts() {
    RenderFacts facts;
    facts.cpu_painting_setting = environment("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    facts.software_gl_setting = environment("LIBGL_ALWAYS_SOFTWARE");
    facts.gl_threads_setting = environment("LP_NUM_THREADS");
    facts.render_node = any_render_node();
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
        facts.x11 = true;
        Display* x = gdk_x11_display_get_xdisplay(display);
        int opcode = 0, event = 0, error = 0;
        for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
            if (XQueryExtension(x, extension, &opcode, &event, &error)) facts.x_direct_rendering = true;
    }
    return facts;
}

// GL is Mesa's software rasteriser: asked for, no GPU, or an X server without direct rendering.
bool software_gl(const RenderFacts& facts) {
    if (truthy(facts.software_gl_setting)) return true;
    if (!facts.render_node) return true;
    return facts.x11 && !facts.x_direct_rendering;
}

constexpr unsigned kSoftwareGlThreads = 2;

// The facts as gathered when the shell prepared rendering, for the views made after it.
std::optional<RenderFacts>& prepared_facts() {
    static std::optional<RenderFacts> facts;
    return facts;
}

}  // namespace

bool composite_damage_only(const RenderFacts& facts) { return software_gl(facts); }

std::string rasteriser_style(const RenderFacts& facts) {
    if (!software_gl(facts)) return {};
    return ":root { --gl-rasteriser: software; }";
}

bool paint_on_cpu(const RenderFacts& facts) {
    if (facts.cpu_painting_setting) return false;  // the user decided
    return software_gl(facts);
}

std::optional<std::string> software_gl_threads(const RenderFacts& facts, unsigned cpus) {
    if (facts.gl_threads_setting || !software_gl(facts) || cpus <= kSoftwareGlThreads) return std::nullopt;
    return std::to_string(kSoftwareGlThreads);
}

std::string shader_cache_folder(const std::string& app_cache_folder) {
    if (app_cache_folder.empty()) return {};
    return app_cache_folder + "/mesa";
}

namespace shell_detail {

void prepare_rendering() {
    RenderFacts facts = gather_facts();
    prepared_facts() = facts;
    if (paint_on_cpu(facts)) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
    if (auto threads = software_gl_threads(facts, std::thread::hardware_concurrency()))
        g_setenv("LP_NUM_THREADS", threads->c_str(), TRUE);
    std::string cache = shader_cache_folder(app_cache_folder());
    if (cache.empty() || std::getenv("MESA_SHADER_CACHE_DIR")) return;
    if (g_mkdir_with_parents(cache.c_str(), 0700) != 0) return;
    g_setenv("MESA_SHADER_CACHE_DIR", cache.c_str(), TRUE);
}

void tune_view_rendering(WebKitSettings* settings, WebKitUserContentManager* manager) {
    if (!prepared_facts()) return;
    const RenderFacts& facts = *prepared_facts();
    if (composite_damage_only(facts)) {
        WebKitFeatureList* features = webkit_settings_get_all_features();
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            WebKitFeature* feature = webkit_feature_list_get(features, i);
            if (std::string_view(webkit_feature_get_identifier(feature)) == "UseDamagingInformationForCompositing")
                webkit_settings_set_feature_enabled(settings, feature, TRUE);
        }
        webkit_feature_list_unref(features);
    }
    std::string css = rasteriser_style(facts);
    if (css.empty()) return;
    auto* sheet = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(manager, sheet);
    webkit_user_style_sheet_unref(sheet);
}

void share_render_caches(WebKitWebContext* context) {
    const char* cache = std::getenv("MESA_SHADER_CACHE_DIR");
    if (cache && *cache == '/' && g_file_test(cache, G_FILE_TEST_IS_DIR))
        webkit_web_context_add_path_to_sandbox(context, cache, FALSE);
}

}  // namespace shell_detail
}  // namespace brindlex::platform
