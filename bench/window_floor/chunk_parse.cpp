// What each script of a built interface costs JavaScriptCore to parse: every .js file under
// DIST/assets is parsed as a module (jsc_context_check_syntax, WebKit's own engine, in this
// process: no page, no fetch, no evaluation) RUNS times, and the median is printed beside its
// size, the first script (the one DIST/index.html starts) first, then the chunks the first script
// imports statically, then the rest by size. Parsing is the part of a script's cost that grows
// with its size alone; a chunk that loads after the first frame moves its parse there.
//
//     chunk_parse DIST [RUNS]      (RUNS defaults to 15)
#include <jsc/jsc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds of one parse of the module, or a negative value when it does not parse.
double parse_ms(JSCContext* context, const std::string& code, const std::string& name) {
    JSCException* exception = nullptr;
    auto started = std::chrono::steady_clock::now();
    JSCCheckSyntaxResult result = jsc_context_check_syntax(context, code.data(), static_cast<gssize>(code.size()),
                                                           JSC_CHECK_SYNTAX_MODE_MODULE, name.c_str(), 1, &exception);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (exception) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), jsc_exception_get_message(exception));
        g_object_unref(exception);
    }
    return result == JSC_CHECK_SYNTAX_RESULT_SUCCESS ? ms : -1;
}

// The asset paths a script imports statically ("./name-hash.js" in its import statements).
std::set<std::string> static_imports(const std::string& code) {
    static const std::regex kImport(R"re((?:^|[;}\s])import\s*(?:[^"'();]*?\sfrom\s*)?["']\./([^"']+\.js)["'])re");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), kImport); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s DIST [RUNS]\n", argv[0]);
        return 2;
    }
    std::filesystem::path dist = argv[1];
    int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 15;
    std::smatch entry_match;
    std::string page = read_file(dist / "index.html");
    static const std::regex kEntry(
        R"re(import\("/assets/([^"]+\.js)"\)|<script type="module"[^>]*src="/assets/([^"]+\.js)")re");
    std::string entry = std::regex_search(page, entry_match, kEntry)
                            ? (entry_match[1].matched ? entry_match[1] : entry_match[2]).str()
                            : "";

    struct Script {
        std::string name;
        std::string code;
        int group;  // 0 the first script, 1 what it imports statically, 2 the rest
        double ms = 0;
    };
    std::vector<Script> scripts;
    for (const auto& file : std::filesystem::directory_iterator(dist / "assets"))
        if (file.path().extension() == ".js")
            scripts.push_back({file.path().filename().string(), read_file(file.path()), 2});
    std::set<std::string> first_imports;
    for (auto& script : scripts)
        if (script.name == entry) {
            script.group = 0;
            first_imports = static_imports(script.code);
        }
    for (auto& script : scripts)
        if (first_imports.count(script.name)) script.group = 1;

    JSCContext* context = jsc_context_new();
    for (auto& script : scripts) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) times.push_back(parse_ms(context, script.code, script.name));
        script.ms = median(times);
    }
    g_object_unref(context);

    std::sort(scripts.begin(), scripts.end(), [](const Script& a, const Script& b) {
        return a.group != b.group ? a.group < b.group : a.code.size() > b.code.size();
    });
    const char* groups[] = {"first script", "imported by the first script", "loaded later"};
    double total[3] = {0, 0, 0};
    std::size_t bytes[3] = {0, 0, 0};
    std::printf("median of %d parses as a module, ms; size in KB\n", runs);
    for (const auto& script : scripts) {
        std::printf("%8.2f %8.1f  %-28s  %s\n", script.ms, script.code.size() / 1000.0, groups[script.group],
                    script.name.c_str());
        total[script.group] += script.ms;
        bytes[script.group] += script.code.size();
    }
    for (int group = 0; group < 3; ++group)
        std::printf("%8.2f %8.1f  all of: %s\n", total[group], bytes[group] / 1000.0, groups[group]);
    return 0;
}
