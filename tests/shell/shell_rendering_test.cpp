// The rendering choice of the desktop shell: CPU painting only where GL is Mesa's software
// rasteriser, never against a setting the user made; compositing only the damage and telling the
// page where GL is software; the shader cache under the app's folder.
#include <gtest/gtest.h>

#include "platform/shell/shell_rendering.h"

using brindlex::platform::composite_damage_only;
using brindlex::platform::paint_on_cpu;
using brindlex::platform::rasteriser_style;
using brindlex::platform::RenderFacts;
using brindlex::platform::shader_cache_folder;
using brindlex::platform::software_gl_threads;

namespace {

struct Case {
    const char* name;
    RenderFacts facts;
    bool cpu;
};

RenderFacts facts(bool render_node, bool x11, bool direct, std::optional<std::string> cpu_setting = std::nullopt,
                  std::optional<std::string> software = std::nullopt) {
    RenderFacts f;
    f.render_node = render_node;
    f.x11 = x11;
    f.x_direct_rendering = direct;
    f.cpu_painting_setting = std::move(cpu_setting);
    f.software_gl_setting = std::move(software);
    return f;
}

TEST(ShellRendering, PaintsOnTheCpuExactlyWhereGlIsSoftware) {
    const Case cases[] = {
        {"no render node (a container, a server)", facts(false, true, false), true},
        {"no render node, Wayland", facts(false, false, false), true},
        {"GPU, Xorg with DRI3", facts(true, true, true), false},
        {"GPU, Wayland", facts(true, false, false), false},
        {"GPU in the machine, but Xvfb or a remote X server", facts(true, true, false), true},
        {"LIBGL_ALWAYS_SOFTWARE=1 on a GPU", facts(true, true, true, std::nullopt, "1"), true},
        {"LIBGL_ALWAYS_SOFTWARE=0 is no request", facts(true, true, true, std::nullopt, "0"), false},
        {"LIBGL_ALWAYS_SOFTWARE empty is no request", facts(true, false, false, std::nullopt, ""), false},
        {"the user asked for GPU painting on llvmpipe", facts(false, true, false, "0"), false},
        {"the user's own CPU setting is left as it is", facts(false, true, false, "1"), false},
        {"a user setting wins over LIBGL_ALWAYS_SOFTWARE", facts(true, true, true, "0", "1"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(paint_on_cpu(c.facts), c.cpu) << c.name;
}

TEST(ShellRendering, SoftwareGlGetsFewThreadsOnlyWhereItRuns) {
    RenderFacts user_threads = facts(false, true, false);
    user_threads.gl_threads_setting = "12";
    struct ThreadCase {
        const char* name;
        RenderFacts facts;
        unsigned cpus;
        std::optional<std::string> threads;
    };
    const ThreadCase cases[] = {
        {"Xvfb on a 15-CPU server", facts(true, true, false), 15, "2"},
        {"no render node", facts(false, false, false), 64, "2"},
        {"LIBGL_ALWAYS_SOFTWARE=1 on a GPU", facts(true, true, true, std::nullopt, "1"), 16, "2"},
        {"software GL even where the user chose GPU painting", facts(false, true, false, "0"), 16, "2"},
        {"3 CPUs", facts(false, true, false), 3, "2"},
        {"GL on a GPU keeps its own", facts(true, true, true), 32, std::nullopt},
        {"2 CPUs: the default is already 2", facts(false, true, false), 2, std::nullopt},
        {"1 CPU", facts(false, true, false), 1, std::nullopt},
        {"the CPU count unknown", facts(false, true, false), 0, std::nullopt},
        {"the user's own LP_NUM_THREADS", user_threads, 15, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(software_gl_threads(c.facts, c.cpus), c.threads) << c.name;
}

TEST(ShellRendering, SoftwareGlCompositesOnlyTheDamageAndTellsThePage) {
    // Unlike CPU painting these follow where GL runs, whatever the user chose for painting.
    const Case cases[] = {
        {"no render node", facts(false, true, false), true},
        {"Xvfb on a machine with a GPU", facts(true, true, false), true},
        {"LIBGL_ALWAYS_SOFTWARE=1 on a GPU", facts(true, true, true, std::nullopt, "1"), true},
        {"the user asked for GPU painting on llvmpipe", facts(false, true, false, "0"), true},
        {"GPU, Xorg with DRI3", facts(true, true, true), false},
        {"GPU, Wayland", facts(true, false, false), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(composite_damage_only(c.facts), c.cpu) << c.name;
        EXPECT_EQ(rasteriser_style(c.facts), c.cpu ? ":root { --gl-rasteriser: software; }" : "") << c.name;
    }
}

TEST(ShellRendering, ShaderCacheLivesUnderTheAppCacheFolder) {
    EXPECT_EQ(shader_cache_folder("/home/ada/.cache/dev.brindlex.app"), "/home/ada/.cache/dev.brindlex.app/mesa");
    EXPECT_EQ(shader_cache_folder(""), "");  // no home: Mesa keeps its own default
}

}  // namespace
