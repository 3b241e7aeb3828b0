// Electrical tool discovery under a temporary HOME, data folder and PATH: which kicad-cli,
// router and Freerouting a configuration resolves to, the versions and interpreters found, the
// model library of a KiCad install (fixed system places overlaid in a private mount
// namespace), and the `ee_tools` command with the real kicad-cli 9 and the tests' KiCad 10.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "ee/tools.h"
#include "lib/command.h"
#include "platform/own_executable.h"
#include "support/kicad10.h"
#include "support/private_mounts.h"
#include "support/test_support.h"

namespace brindlex::ee {
namespace {

using nlohmann::json;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;

// A HOME, a data folder and a PATH of the test's own: `bin` first, then the system's folders
// (which hold the real kicad-cli 9 and java).
struct Sandbox {
    // The order of the members is needed: the paths are built from `dir`, and the environment
    // overrides from the paths. Destruction runs the other way, so the overrides end before the
    // temporary folder goes.
    TempDir dir;
    std::string home = dir / "home";
    std::string bin = dir / "bin";
    std::string data = dir / "data";
    ScopedEnv home_env{"HOME", home};
    ScopedEnv data_env{"XDG_DATA_HOME", data};
    ScopedEnv path_env{"PATH", bin + ":/usr/bin:/bin"};

    // The data folder is deliberately left uncreated, so a new sandbox has no managed tools until
    // a test installs them.
    Sandbox() {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(bin);
    }
    std::string electrical() const { return data + "/dev.brindlex.app/electrical"; }
    // The version in these folder names is part of the contract: resolution finds the managed
    // tools at exactly these paths, and managed_tool_version() answers 0.24.18 and 2.6.0 for them.
    // A new pinned release has to be changed here and in the expected values.
    std::string managed_router() const {
        return electrical() + "/KiCadRoutingTools-0.24.18/plugins/py_router/autoroute.py";
    }
    std::string managed_python() const { return electrical() + "/KiCadRoutingTools-0.24.18/env/bin/python3.15"; }
    std::string managed_freerouting() const { return electrical() + "/Freerouting-2.6.0/freerouting-cli"; }

    // Writes an executable script and hands back its path, so that a call can stand inside an
    // expression. Its counterpart file() writes mode 0644; the cases about the execute bit rest on
    // that difference.
    std::string program(const std::string& path, const std::string& body = "exit 0\n") const {
        write_script(path, body);
        return path;
    }
    std::string file(const std::string& path) const {
        write_file(path, "x", 0644);
        return path;
    }
    // Passing false leaves the router script in place without its interpreter, the state of a
    // broken managed install.
    void install_managed_router(bool with_python = true) const {
        file(managed_router());
        if (with_python) program(managed_python());
    }
};

// Takes the body from the command registry and calls it directly, so the tests see the decoding of
// the arguments and the error text as well as the report.
CommandResult ee_tools(const json& args) {
    const CommandSpec* spec = test::all_commands().find("ee_tools");
    return spec->body(CommandCall{"ee_tools", args, "main"});
}

json ee_tools_value(const json& config) {
    auto result = ee_tools({{"config", config}});
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.message());
    // Returning null keeps a failed command from ending the test run: indexing a non-const null
    // value by key turns it into an object, so the caller's checks fail one by one instead of
    // crashing.
    if (!result.ok()) return nullptr;
    return json::parse(std::get<JsonText>(*result).text);
}

// Asks for existence alone, not for the execute bit. access() follows links, so a dangling link
// counts as missing.
bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(ToolDiscovery, KicadIsTheConfiguredProgramOrTheFirstFoundAndAConfiguredMissOnlyMisses) {
    // The expected path is empty where a configured program is not found, even though
    // /usr/bin/kicad-cli is there to fall back on: a user's explicit choice is not silently
    // replaced. An empty or blank setting is no choice and starts the search.
    struct Case {
        const char* name;
        std::string configured;
        bool fake_on_path;
        std::string path_variable;  // empty: the sandbox's
        std::string expected;       // "$BIN" stands for the sandbox's fake
    } cases[] = {
        {"empty, found on PATH", "", true, "", "$BIN"},
        {"empty, nothing on PATH: the distribution's", "", false, "/nowhere", "/usr/bin/kicad-cli"},
        {"bare name looked up", "kicad-cli", true, "", "$BIN"},
        {"blank means the default name", "   ", true, "", "$BIN"},
        {"absolute path that does not exist", "/nowhere/kicad-cli", true, "", ""},
        {"missing configured program is not replaced", "my-kicad-cli", false, "", ""},
        {"home-relative is not expanded", "~/bin/kicad-cli", true, "", ""},
        {"a file without execute bit", "$HOMEFILE", true, "", ""},
    };
    for (const auto& c : cases) {
        Sandbox box;
        std::string fake = box.bin + "/kicad-cli";
        if (c.fake_on_path) box.program(fake);
        // A working program really exists at this place, so the "~/bin/kicad-cli" case can miss
        // for one reason alone: the tilde is not expanded.
        box.program(box.home + "/bin/kicad-cli");
        std::string plain = box.file(box.home + "/plain-kicad-cli");
        std::optional<ScopedEnv> path;
        // With PATH set to /nowhere the sandbox's fake cannot be found, and neither can /usr/bin
        // through PATH. The expected /usr/bin/kicad-cli must therefore come from a fixed place
        // that is tried after PATH. The override is declared after the sandbox and so is undone
        // before the sandbox's own.
        if (!c.path_variable.empty()) path.emplace("PATH", c.path_variable);
        std::string configured = c.configured == "$HOMEFILE" ? plain : c.configured;
        std::string expected = c.expected == "$BIN" ? fake : c.expected;
        EXPECT_EQ(resolve_tool_paths({configured, "", ""}).kicad, expected) << c.name;
    }
}

TEST(ToolDiscovery, RouterIsAnAbsoluteAutoroutePyAndTheHomeCheckoutBeatsTheManagedOne) {
    // The three flags decide which routers exist on disk. In the first three rows one candidate
    // fewer is present each time, which fixes the order: home checkout, Developer checkout,
    // managed install. In the rows with an unusable setting the managed router is present too, so
    // an empty result proves there is no fallback.
    struct Case {
        const char* name;
        std::string configured;  // "$HOME/..." under the sandbox home
        bool home_checkout, developer_checkout, managed;
        std::string expected;  // "$HOME/...", "$MANAGED" or ""
        bool managed_version;
    } cases[] = {
        {"home checkout first", "", true, true, true, "$HOME/KiCadRoutingTools/py_router/autoroute.py", false},
        {"then Developer", "", false, true, true, "$HOME/Developer/KiCadRoutingTools/py_router/autoroute.py", false},
        {"then the managed install", "", false, false, true, "$MANAGED", true},
        {"nothing anywhere", "", false, false, false, "", false},
        {"configured folder", "$HOME/KiCadRoutingTools/py_router", true, false, true, "", false},
        {"configured relative path", "KiCadRoutingTools/py_router/autoroute.py", true, false, true, "", false},
        {"configured file of another name", "$HOME/KiCadRoutingTools/py_router/route.py", true, false, true, "", false},
        {"configured and present", "$HOME/KiCadRoutingTools/py_router/autoroute.py", true, false, true,
         "$HOME/KiCadRoutingTools/py_router/autoroute.py", false},
        {"configured managed path", "$MANAGED", false, false, true, "$MANAGED", true},
    };
    for (const auto& c : cases) {
        Sandbox box;
        // Turns the table's placeholders into paths of the current sandbox; $HOME is five
        // characters, so "$HOME/x" becomes the home folder plus "/x". Settings and expected values
        // both go through it, and other text passes unchanged.
        auto expand = [&](std::string text) {
            if (text.starts_with("$HOME")) return box.home + text.substr(5);
            if (text == "$MANAGED") return box.managed_router();
            return text;
        };
        if (c.home_checkout) {
            box.file(box.home + "/KiCadRoutingTools/py_router/autoroute.py");
            // route.py is created so that the case configuring it fails because of its name and
            // not because the file is missing.
            box.file(box.home + "/KiCadRoutingTools/py_router/route.py");
        }
        if (c.developer_checkout) box.file(box.home + "/Developer/KiCadRoutingTools/py_router/autoroute.py");
        if (c.managed) box.install_managed_router();
        Paths resolved = resolve_tool_paths({"", expand(c.configured), ""});
        EXPECT_EQ(resolved.router, expand(c.expected)) << c.name;
        // The version is derived from the resolved path. A checkout in the home folder therefore
        // has none, while a managed path has one whether it was discovered or configured.
        auto version = managed_tool_version(Tool::Router, resolved.router);
        EXPECT_EQ(version.has_value(), c.managed_version) << c.name;
        if (version) EXPECT_EQ(*version, "0.24.18");
    }
}

TEST(ToolDiscovery, FreeroutingIsAJarByItsExactEndingOrAProgram) {
    // A setting ending in .jar in lower case needs to be an existing file at an absolute path.
    // Other text is looked up as a program and must be executable. As with the other tools, a
    // configured miss gives an empty path even when programs and the managed install are present.
    struct Case {
        const char* name;
        std::string configured;
        bool cli, plain, managed;
        std::string expected;
    } cases[] = {
        {"an existing jar, no program", "$DIR/fr.jar", true, true, true, "$DIR/fr.jar"},
        {"upper-case JAR is looked up as a program", "$DIR/FR.JAR", false, false, false, ""},
        {"upper-case JAR that is a program", "$DIR/run.JAR", false, false, false, "$DIR/run.JAR"},
        {"relative jar", "fr.jar", false, false, false, ""},
        {"missing jar", "$DIR/none.jar", true, true, true, ""},
        {"bare program name", "freerouting", true, true, false, "$BIN/freerouting"},
        {"empty: freerouting-cli first", "", true, true, true, "$BIN/freerouting-cli"},
        {"empty: then freerouting", "", false, true, true, "$BIN/freerouting"},
        {"empty: then the managed install", "", false, false, true, "$MANAGED"},
        {"empty: nothing", "", false, false, false, ""},
    };
    for (const auto& c : cases) {
        Sandbox box;
        auto expand = [&](std::string text) {
            if (text.starts_with("$DIR")) return box.dir.path() + text.substr(4);
            if (text.starts_with("$BIN")) return box.bin + text.substr(4);
            if (text == "$MANAGED") return box.managed_freerouting();
            return text;
        };
        box.file(box.dir / "fr.jar");
        // FR.JAR has mode 0644 and run.JAR is executable. The pair shows that the upper-case
        // ending does not earn the treatment of a jar, and that the execute bit then decides.
        box.file(box.dir / "FR.JAR");
        box.program(box.dir / "run.JAR");
        if (c.cli) box.program(box.bin + "/freerouting-cli");
        if (c.plain) box.program(box.bin + "/freerouting");
        if (c.managed) box.program(box.managed_freerouting());
        Paths resolved = resolve_tool_paths({"", "", expand(c.configured)});
        EXPECT_EQ(resolved.freerouting, expand(c.expected)) << c.name;
        // An absent version becomes an empty string here, so one comparison covers both the
        // managed install and the rows that must report no version.
        EXPECT_EQ(managed_tool_version(Tool::Freerouting, resolved.freerouting).value_or(""),
                  c.expected == "$MANAGED" ? "2.6.0" : "")
            << c.name;
    }
}

TEST(ToolDiscovery, KicadCliVersionIsTheTrimmedFirstLineOfAtMost96Characters) {
    Sandbox box;
    std::string long_text(200, 'x');
    // The é takes two bytes, so this text has 99 characters in 100 bytes. The first 96 characters
    // are the 95 letters and the é, 97 bytes together; a cut after 96 bytes would split the é and
    // leave invalid UTF-8.
    std::string wide = std::string(95, 'a') + "\xC3\xA9" + "bcd";
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> expected;
    } cases[] = {
        {"plain", "printf '10.0.8\\n'\n", "10.0.8"},
        {"surrounded by blanks", "printf '  9.0.8 \\n\\n'\n", "9.0.8"},
        {"long", "printf '" + long_text + "'\n", std::string(96, 'x')},
        {"counted in characters", "printf '" + wide + "'\n", std::string(95, 'a') + "\xC3\xA9"},
        {"blank", "printf '  \\n'\n", std::nullopt},
        {"failing", "echo 10.0.8; exit 3\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // The pointer difference is the row's index, giving the programs the names kc-0, kc-1 and
        // so on; no row runs a script left by another.
        std::string program = box.program(box.bin + "/kc-" + std::to_string(&c - cases), c.body);
        EXPECT_EQ(kicad_cli_version(program), c.expected) << c.name;
    }
    EXPECT_EQ(kicad_cli_version(""), std::nullopt);
    EXPECT_EQ(kicad_cli_version(box.bin + "/missing"), std::nullopt);
}

TEST(ToolDiscovery, RealKicadNineAndTheTestRootsKicadTen) {
    Sandbox box;
    // This compares the full version, so it ties the test to the KiCad package of the test system
    // and must be changed together with it. For KiCad 10 the major version is enough.
    EXPECT_EQ(kicad_cli_version("/usr/bin/kicad-cli"), "9.0.8");
    std::string wrapper = box.dir / "kicad10-cli";
    ASSERT_TRUE(test::write_kicad10_wrapper(wrapper, {box.dir.path()}));
    auto version = kicad_cli_version(wrapper);
    ASSERT_TRUE(version.has_value());
    EXPECT_TRUE(version->starts_with("10.")) << *version;
}

TEST(ToolDiscovery, TheManagedRouterRunsOnlyOnItsOwnInterpreter) {
    // The second row is the important one: python3.15 is on PATH, yet a managed router without its
    // own interpreter gets none. The rows without a managed router assume a machine that has no
    // python3.15 in /usr/bin or /usr/local/bin, since the system's Python is preferred to the one
    // on PATH.
    struct Case {
        const char* name;
        bool managed, managed_python, home_checkout, python_on_path;
        std::string expected;  // "$MANAGED_PY", "$PATH_PY" or ""
    } cases[] = {
        {"managed with its interpreter", true, true, false, true, "$MANAGED_PY"},
        {"managed without it: none, even with python3.15 on PATH", true, false, false, true, ""},
        {"another router takes python3.15 from PATH", false, false, true, true, "$PATH_PY"},
        {"another router, no python", false, false, true, false, ""},
    };
    for (const auto& c : cases) {
        Sandbox box;
        if (c.managed) box.install_managed_router(c.managed_python);
        if (c.home_checkout) box.file(box.home + "/KiCadRoutingTools/py_router/autoroute.py");
        if (c.python_on_path) box.program(box.bin + "/python3.15");
        // With nothing configured the router comes from discovery, so the row's flags alone decide
        // whether a managed one or the home checkout is asked about.
        std::string router = resolve_tool_paths({}).router;
        std::string expected = c.expected == "$MANAGED_PY" ? box.managed_python()
                               : c.expected == "$PATH_PY"  ? box.bin + "/python3.15"
                                                           : "";
        EXPECT_EQ(find_router_python(router).value_or(""), expected) << c.name;
        // The two functions differ when the interpreter is missing. managed_router_python() still
        // has a value for a managed router, which marks it as managed, while find_router_python()
        // above finds nothing that can be run.
        EXPECT_EQ(managed_router_python(router).has_value(), c.managed) << c.name;
    }
}

TEST(ToolDiscovery, SystemPythonAtItsTwoFixedPlacesAndNeverHomebrew) {
    // /usr/bin keeps its programs under a writable overlay; /usr/local/bin and Homebrew's
    // folders are empty ones of the test's own.
    TempDir scratch;
    // Noted before the mounts are made, because the closing check compares against it to show that
    // the writes under /usr/bin stayed inside the namespace.
    const bool had_system_python = exists("/usr/bin/python3.15");
    auto run = test::in_private_mounts(
        {{"/usr/bin", scratch.path(), true},
         {"/opt", std::nullopt},
         {"/usr/local/bin", std::nullopt},
         {"/home", std::nullopt}},
        [] {
            auto program = [](const std::string& path) { test::write_script(path, "exit 0\n"); };
            std::string answers;
            // Findings leave the namespace as text, one line per question with "-" for none, and
            // are compared in a single check outside. Adding or moving a call to note() shifts the
            // lines of the expected output.
            auto note = [&](const std::optional<std::string>& found) { answers += found.value_or("-") + "\n"; };
            // Starts from a state without a system Python even on a machine that has one; the
            // overlay takes the removal, so the real file stays.
            std::filesystem::remove("/usr/bin/python3.15");
            note(find_python315());
            // Homebrew's and Linuxbrew's places count for nothing on this platform.
            for (const char* folder : {"/home/linuxbrew/.linuxbrew/bin", "/opt/homebrew/bin"}) {
                program(std::string(folder) + "/python3.15");
                program(std::string(folder) + "/brew");
            }
            note(find_python315());
            note(find_brew());
            program("/usr/bin/python3.15");
            note(find_python315());
            // Not executable: not taken.
            test::write_file("/usr/local/bin/python3.15", "x", 0644);
            // The answer must still be /usr/bin/python3.15: the plain file in /usr/local/bin is
            // passed over and does not end the search. Once an executable stands there instead, it
            // wins, which shows that /usr/local/bin is asked first.
            note(find_python315());
            std::filesystem::remove("/usr/local/bin/python3.15");
            program("/usr/local/bin/python3.15");
            note(find_python315());
            // The system's Python is preferred to python3.15 on PATH for a router that is not managed.
            note(find_router_python("/elsewhere/py_router/autoroute.py"));
            return answers;
        });
    ASSERT_TRUE(run.ran) << run.failure;
    // Seven lines for seven questions: no Python at first, then neither Python nor brew despite
    // the Homebrew folders, then /usr/bin twice, then /usr/local/bin for the plain search and for
    // the router's.
    EXPECT_EQ(run.output,
              "-\n-\n-\n"
              "/usr/bin/python3.15\n/usr/bin/python3.15\n"
              "/usr/local/bin/python3.15\n/usr/local/bin/python3.15\n");
    // Outside the namespace nothing changed.
    EXPECT_EQ(exists("/usr/bin/python3.15"), had_system_python);
}

TEST(ToolDiscovery, JavaIsJavaOnPath) {
    Sandbox box;
    {
        // PATH holds just the empty bin folder here. Finding nothing, even on a machine with
        // /usr/bin/java, shows that no fixed places are tried for Java.
        ScopedEnv path("PATH", box.bin);
        EXPECT_EQ(find_java(), std::nullopt);
    }
    if (exists("/usr/bin/java")) EXPECT_EQ(find_java(), "/usr/bin/java");
    std::string own = box.program(box.bin + "/java");
    // The sandbox's bin comes before /usr/bin on PATH, so its java is the one expected whether or
    // not the system has another.
    EXPECT_EQ(find_java(), own);
}

TEST(ToolDiscovery, ModelLibraryBelongsToTheInstallTheCliResolvesTo) {
    Sandbox box;
    std::string link = box.dir / "kicad-cli-link";
    ASSERT_EQ(::symlink("/usr/bin/kicad-cli", link.c_str()), 0);
    // The folder really exists, so when the model library is later a link to it, the missing
    // answer is due to the link and not to a dangling target.
    std::string models_elsewhere = box.dir / "models";
    std::filesystem::create_directories(models_elsewhere);
    std::string fake = box.program(box.bin + "/kicad-cli");
    // /usr/share/kicad and /usr/local are overlaid; the distribution's kicad-cli stays.
    auto run = test::in_private_mounts(
        {{"/usr/share/kicad", std::nullopt}, {"/usr/local/bin", std::nullopt}, {"/usr/local/share", std::nullopt}},
        [&] {
            std::string answers;
            auto note = [&](const std::optional<std::string>& found) { answers += found.value_or("-") + "\n"; };
            note(standard_model_library("/usr/bin/kicad-cli"));  // no folder yet
            std::filesystem::create_directories("/usr/share/kicad/3dmodels");
            note(standard_model_library("/usr/bin/kicad-cli"));
            // The link is resolved before the install is determined, so a link elsewhere to the
            // distribution's cli gives the same models. The fake on the next line has the right
            // file name but lies in no install, and gets none.
            note(standard_model_library(link));  // through a link to the install's cli
            note(standard_model_library(fake));  // a cli of no install
            note(standard_model_library(box.dir / "missing"));
            // remove() deletes an empty folder, which this one is; the link can then take its
            // name.
            std::filesystem::remove("/usr/share/kicad/3dmodels");
            std::filesystem::create_directory_symlink(models_elsewhere, "/usr/share/kicad/3dmodels");
            note(standard_model_library("/usr/bin/kicad-cli"));  // the folder is a link
            // A local install: found second, with its own models.
            test::write_script("/usr/local/bin/kicad-cli", "exit 0\n");
            std::filesystem::create_directories("/usr/local/share/kicad/3dmodels");
            // Both installs are present at this point and the distribution's must still be named
            // first. The models of the local one are found through its own cli, so the library
            // follows the program asked about and not the preferred install.
            note(first_kicad_app_cli());
            note(standard_model_library("/usr/local/bin/kicad-cli"));
            return answers;
        });
    ASSERT_TRUE(run.ran) << run.failure;
    EXPECT_EQ(run.output,
              "-\n/usr/share/kicad/3dmodels\n/usr/share/kicad/3dmodels\n-\n-\n-\n"
              "/usr/bin/kicad-cli\n/usr/local/share/kicad/3dmodels\n");
}

TEST(ToolDiscovery, WithoutTheDistributionsKicadTheLocalOneIsFound) {
    Sandbox box;
    ScopedEnv path("PATH", box.bin);
    // /usr/bin itself is not overlaid here, so the distribution's program cannot simply be
    // deleted; mounting /dev/null over it hides it without touching the real file. PATH holds just
    // the sandbox's bin, which forces resolve_tool_paths() to use the fixed places.
    auto run = test::in_private_mounts({{"/usr/local/bin", std::nullopt}, {"/usr/bin/kicad-cli", "/dev/null"}}, [] {
        std::string answers = first_kicad_app_cli().value_or("-") + "\n";
        test::write_script("/usr/local/bin/kicad-cli", "exit 0\n");
        answers += first_kicad_app_cli().value_or("-") + "\n";
        answers += resolve_tool_paths({}).kicad + "\n";
        return answers;
    });
    ASSERT_TRUE(run.ran) << run.failure;
    // /dev/null over the distribution's kicad-cli is no regular file.
    EXPECT_EQ(run.output, "-\n/usr/local/bin/kicad-cli\n/usr/local/bin/kicad-cli\n");
}

TEST(ToolDiscovery, InstalledToolsNeedTheKicadInstallAndTheManagedRouter) {
    Sandbox box;
    // KiCad is installed on the test system, so the empty answer here comes from the missing
    // router alone. Freerouting is not required: in the result below its path is simply empty.
    EXPECT_EQ(find_installed_tools(), std::nullopt);
    box.install_managed_router();
    EXPECT_EQ(find_installed_tools(), (Paths{"/usr/bin/kicad-cli", box.managed_router(), ""}));
}

TEST(EeToolsCommand, ConfigMustDecodeAsPaths) {
    // Four ways for `config` to be wrong: absent, null, a field of the wrong type, and an array
    // instead of an object. The messages are compared in full, so a change of wording in the
    // decoder shows up here.
    struct Case {
        json args;
        const char* text;
    } cases[] = {
        {json::object(), "invalid args `config` for command `ee_tools`: command ee_tools missing required key config"},
        {{{"config", nullptr}},
         "invalid args `config` for command `ee_tools`: invalid type: null, expected struct Paths"},
        {{{"config", {{"kicad", 5}}}},
         "invalid args `config` for command `ee_tools`: invalid type: integer `5`, expected a string"},
        {{{"config", json::array()}},
         "invalid args `config` for command `ee_tools`: invalid type: sequence, expected struct Paths"},
    };
    for (const auto& c : cases) {
        auto result = ee_tools(c.args);
        ASSERT_FALSE(result.ok()) << c.args.dump();
        EXPECT_EQ(result.message(), c.text);
    }
}

TEST(EeToolsCommand, ReportsTheDistributionsKicadAndTheManagedRouter) {
    Sandbox box;
    box.install_managed_router();
    box.program(box.managed_freerouting());
    // The config leaves out two fields and has one that is unknown, and must still decode. The
    // fields left out count as empty and start discovery, which is why KiCad and Freerouting
    // appear in the paths below.
    json report = ee_tools_value({{"router", ""}, {"unknown", 1}});
    std::vector<std::string> keys;
    for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
    // nlohmann's json keeps object keys sorted, so this list does not depend on the order in which
    // the command writes them. The comparison is exact: a key added to the report or removed from
    // it must be changed here too.
    EXPECT_EQ(keys, (std::vector<std::string>{"buildCLI", "electricalFolder", "freeroutingVersion", "homebrew",
                                              "installable", "java", "modelLibrary", "paths", "python", "pythonPath",
                                              "routerVersion", "systemPython", "version"}));
    EXPECT_EQ(report["paths"], (json{{"kicad", "/usr/bin/kicad-cli"},
                                     {"router", box.managed_router()},
                                     {"freerouting", box.managed_freerouting()}}));
    EXPECT_EQ(report["version"], "9.0.8");
    auto own = platform::own_executable_path();
    ASSERT_TRUE(own.ok());
    // The command runs inside the test program, so the path reported is that of the test binary
    // itself.
    EXPECT_EQ(report["buildCLI"], *own);
    EXPECT_EQ(report["routerVersion"], "0.24.18");
    EXPECT_EQ(report["freeroutingVersion"], "2.6.0");
    EXPECT_EQ(report["python"], true);
    EXPECT_EQ(report["pythonPath"], box.managed_python());
    // Java and the model library depend on what the machine has installed, so their expected
    // values are worked out from the file system instead of being fixed.
    EXPECT_EQ(report["java"], exists("/usr/bin/java"));
    bool models = exists("/usr/share/kicad/3dmodels");
    EXPECT_EQ(report["modelLibrary"], models ? json("/usr/share/kicad/3dmodels") : json(nullptr));
    EXPECT_EQ(report["homebrew"], false);  // never a Python source here
}

TEST(EeToolsCommand, NamesTheElectricalFolderInUseAndWhatASetupCouldInstall) {
    Sandbox box;
    // The folder follows XDG_DATA_HOME, as the managed roots do.
    EXPECT_EQ(ee_tools_value(json::object())["electricalFolder"], box.electrical());
    {
        // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and the folder
        // falls back to .local/share under HOME.
        ScopedEnv relative("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(ee_tools_value(json::object())["electricalFolder"],
                  box.home + "/.local/share/dev.brindlex.app/electrical");
    }
    // This build's list holds no release: nothing can be installed, so nothing is offered.
    EXPECT_EQ(ee_tools_value(json::object())["installable"], json::array());
    // A list with Freerouting's checked download (and not all of the router's) offers Freerouting.
    std::string list = box.file(box.dir / "releases.json");
    write_file(
        list,
        R"({"freeroutingLinuxX64": {"url": "https://github.com/freerouting/freerouting/releases/download/v2.6.0/freerouting-cli-2.6.0-linux-x64.tar.gz", "sha256": ")" +
            std::string(64, 'a') + R"(", "bytes": 22967212},
                         "routingTools": {"url": "https://github.com/x/KiCadRoutingTools-0.24.18.zip", "sha256": ")" +
            std::string(64, 'b') + R"(", "bytes": 16292057}})",
        0644);
    ScopedEnv releases("BRINDLEX_TEST_EE_RELEASES", list);
    EXPECT_EQ(ee_tools_value(json::object())["installable"], json::array({"freerouting"}));
}

TEST(EeToolsCommand, MissingToolsAndTheKicadTenWrapper) {
    Sandbox box;
    ScopedEnv path("PATH", box.bin);
    std::string wrapper = box.dir / "kicad10-cli";
    ASSERT_TRUE(test::write_kicad10_wrapper(wrapper, {box.dir.path()}));

    // The three settings name files that do not exist, so no tool may resolve although the
    // distribution's KiCad is installed. With no router there is no interpreter to look for
    // either, hence the null pythonPath.
    json missing = ee_tools_value({{"kicad", box.dir / "none"},
                                   {"router", box.dir / "none/autoroute.py"},
                                   {"freerouting", box.dir / "none.jar"}});
    EXPECT_EQ(missing["paths"], (json{{"kicad", ""}, {"router", ""}, {"freerouting", ""}}));
    for (const char* key : {"version", "buildCLI", "routerVersion", "freeroutingVersion", "modelLibrary", "pythonPath"})
        EXPECT_TRUE(missing[key].is_null()) << key;
    EXPECT_EQ(missing["python"], false);
    EXPECT_EQ(missing["java"], false);  // PATH holds no java

    std::string jar = box.file(box.dir / "freerouting.jar");
    // The config below does not name a router, so this checkout is what discovery should pick. It
    // is not a managed one and therefore takes python3.15 from PATH.
    box.file(box.home + "/KiCadRoutingTools/py_router/autoroute.py");
    std::string python = box.program(box.bin + "/python3.15");
    box.program(box.bin + "/java");
    json ten = ee_tools_value({{"kicad", wrapper}, {"freerouting", jar}});
    ASSERT_TRUE(ten["version"].is_string());
    EXPECT_TRUE(ten["version"].get<std::string>().starts_with("10.")) << ten["version"];
    EXPECT_TRUE(ten["modelLibrary"].is_null());  // a wrapper belongs to no install
    EXPECT_TRUE(ten["buildCLI"].is_null());
    EXPECT_EQ(ten["paths"]["router"], box.home + "/KiCadRoutingTools/py_router/autoroute.py");
    EXPECT_EQ(ten["paths"]["freerouting"], jar);
    EXPECT_TRUE(ten["freeroutingVersion"].is_null());
    EXPECT_EQ(ten["python"], true);
    // Holds on a machine without python3.15 in the two system places, because one there would be
    // preferred to the one on PATH. The next check reports that system state on its own.
    EXPECT_EQ(ten["pythonPath"], python);
    EXPECT_EQ(ten["systemPython"], exists("/usr/local/bin/python3.15") || exists("/usr/bin/python3.15"));
    EXPECT_EQ(ten["java"], true);
}

}  // namespace
}  // namespace brindlex::ee
