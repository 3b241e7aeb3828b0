// How the web views paint, decided once before the first web process starts: where the GPU
// is only Mesa's software rasteriser (no render node, an X server without direct rendering,
// LIBGL_ALWAYS_SOFTWARE), the page is painted by Skia on the CPU and only composited through
// GL, which paints the first frame in about half the time and holds less memory than Skia
// drawing through llvmpipe. The shader cache of the web processes lives under the app's own
// cache folder, bound into the sandbox, so the second start is warm.
#pragma once

#include <optional>
#include <string>

namespace brindlex::platform {

// What the machine offers, gathered by the shell.
struct RenderFacts {
    std::optional<std::string> cpu_painting_setting;  // WEBKIT_SKIA_ENABLE_CPU_RENDERING as set
    std::optional<std::string> software_gl_setting;   // LIBGL_ALWAYS_SOFTWARE as set
    std::optional<std::string> gl_threads_setting;    // LP_NUM_THREADS as set
    bool render_node = false;                         // a /dev/dri/renderD* or NVIDIA device is usable
    bool x11 = false;                                 // the display is an X server
    bool x_direct_rendering = false;                  // it offers DRI3, DRI2 or NVIDIA's GLX
};

// True when the shell should ask for CPU painting. A setting the user made is never overridden.
bool paint_on_cpu(const RenderFacts& facts);

// The thread count for Mesa's software rasteriser (LP_NUM_THREADS), or nothing to leave its
// default. By default it starts one thread per CPU; the window's GL surfaces are small (the
// compositor's layers, a terminal's WebGL canvas), and handing each frame to that many threads
// costs the page more than it saves: on 15 CPUs under Xvfb, with 2 threads instead of 15 a
// terminal's keystroke echo took half as long and its output ran about 20 % faster (4 threads
// gave half of that). Nothing where GL is on a GPU, with 2 CPUs or fewer, or when the user set
// it.
std::optional<std::string> software_gl_threads(const RenderFacts& facts, unsigned cpus);

// True when the compositor should draw only what changed since the last frame. Where GL is
// software every frame of the compositor is rasterised by the CPU, and by default each one
// redraws the whole window: a blinking caret in the composer cost 8 % of a core at 1440x900
// under Xvfb, 15 % at 2560x1080; drawing only the damaged rectangles, under 1 %. Where GL is on
// a GPU the default stays.
bool composite_damage_only(const RenderFacts& facts);

// The style sheet the shell gives the page when GL is software (empty otherwise): the custom
// property --gl-rasteriser set to "software" on the root, read by views that pick between
// drawing with WebGL and drawing with the DOM (a WebGL frame costs the CPU more than the same
// change painted into the page there).
std::string rasteriser_style(const RenderFacts& facts);

// The folder Mesa keeps its shader cache in: "<app cache folder>/mesa"; empty without one.
std::string shader_cache_folder(const std::string& app_cache_folder);

}  // namespace brindlex::platform
