// The Beacon's prerequisites, its generator run, and where each of its files goes.
#include "ee/build/beacon.h"

#include <sys/stat.h>

#include "ee/build/beacon_files.h"
#include "ee/checks.h"
#include "ee/job_files.h"
#include "ee/read_file.h"
#include "ee/tools.h"
#include "util/path_status.h"
#include "util/process/runner.h"
#include "util/utf8.h"

namespace brindlex::ee {
namespace {

// Prepares the Beacon design in an export folder, from a generator run or from the stored copy.
// find_beacon_prerequisites decides whether the generator can run, and run_beacon_generator feeds
// it the built-in script. place_beacon_files comes last: it reads the generator's files back from
// "input", or writes the stored ones there, and puts the outputs' copies beside that folder. The
// "input" folder must exist by then, as it is not made here.
constexpr unsigned kGeneratorSeconds = 60;
constexpr std::string_view kScriptName = "design_beacon.py";
constexpr std::string_view kInput = "input";

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string.
std::string parent_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

Result<std::string> utf8_text(std::string bytes) {
    if (!is_valid_utf8(bytes)) return fail("invalid utf-8 sequence");
    return bytes;
}

// pin-map.json with its source pointing at the routed board, keys in byte order, two spaces.
Result<std::string> pin_map_text(std::string_view json_text, const std::string& directory) {
    auto parsed = parse_json_slice(json_text);
    if (!parsed) return std::move(parsed).error();
    nlohmann::json value = std::move(parsed).value();
    // Needed before the assignment: with a string key, operator[] throws on an array or a number,
    // and that line is outside the try.
    if (!value.is_object()) return fail("invalid type: the pin map is no object");
    value["source"] = directory + "/Beacon.kicad_pcb";
    // dump throws when a string is not valid UTF-8, which the directory put in above could be.
    try {
        return value.dump(2);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace

std::optional<BeaconPrerequisites> find_beacon_prerequisites(const Paths& tools) {
    auto python = managed_router_python(tools.router);
    if (!python) return std::nullopt;
    auto models = standard_model_library(tools.kicad);
    if (!models) return std::nullopt;
    // The model library's parent counts as KiCad's shared folder only if the three sibling folders
    // are there too.
    std::string libraries = parent_of(*models);
    for (std::string_view folder : {"symbols", "footprints", "template"})
        if (!is_folder(join(libraries, folder))) return std::nullopt;
    return BeaconPrerequisites{*python, libraries};
}

// Written separately from the arguments in run_beacon_generator, so a change to one must be made
// in both.
std::string beacon_generator_label(const BeaconPrerequisites& prerequisites) {
    return utf8_lossy(prerequisites.python) + " -I -S - " + std::string(kInput) + " --libraries " +
           utf8_lossy(prerequisites.libraries) + " < " + std::string(kScriptName);
}

Result<std::string> run_beacon_generator(const std::string& python, const std::string& libraries,
                                         const std::string& export_folder, const std::atomic<bool>& cancel) {
    if (!is_valid_utf8(libraries)) return fail("Invalid KiCad library path.");
    // The "-" makes Python read the program from standard input, where the script is sent. -I
    // isolates it from the user's environment and -S skips the site module.
    auto ran = run_command({python,
                            {"-I", "-S", "-", std::string(kInput), "--libraries", libraries},
                            kGeneratorSeconds,
                            std::string(beacon_script()),
                            export_folder,
                            &cancel});
    if (!ran) return std::move(ran).error();
    return output_message(*ran, python);
}

Result<void> place_beacon_files(const std::string& export_folder, const std::string& directory, bool generated) {
    const std::string input = join(export_folder, kInput);
    TRY_VOID(write_new_file(join(export_folder, kScriptName), beacon_script()));
    for (const auto& file : stored_beacon_files()) {
        const std::string name(file.name);
        // The generator does not write the README, so its text comes from the stored copy in both
        // cases.
        if (name == "README.md") {
            TRY_VOID(write_new_file(join(export_folder, name), file.text));
            continue;
        }
        std::string text(file.text);
        if (generated) text = TRY(utf8_text(TRY(read_file_limited(join(input, name)))));
        // The pin map goes only beside the outputs, with its source changed; the stored one is not
        // written to "input".
        if (name == "pin-map.json") {
            TRY_VOID(write_new_file(join(export_folder, name), TRY(pin_map_text(text, directory))));
            continue;
        }
        if (!generated) TRY_VOID(write_new_file(join(input, name), text));
        // The board reaches the export folder only as the router's result.
        if (name != "Beacon.kicad_pcb") TRY_VOID(write_new_file(join(export_folder, name), text));
    }
    return {};
}

}  // namespace brindlex::ee
