// The job runner's sequence. Until the first step runs every failure is one text and no report;
// from then on a failure ends the steps, is written to the log and the job answers a report with
// `ok` false. Files are only ever created new, inside a fresh export folder.
#include "ee/runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "ee/build/beacon.h"
#include "ee/build/working_copy.h"
#include "ee/checks.h"
#include "ee/file_kind.h"
#include "ee/job_files.h"
#include "ee/plan.h"
#include "ee/tools.h"
#include "fs/git_name.h"
#include "fs/path_parts.h"
#include "lib/events.h"
#include "util/fd.h"
#include "util/os_error.h"
#include "util/process/runner.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace brindlex::ee {
namespace {

// Carries one electrical job from its request to a report. Setup settles the project root, tool
// paths, design path and plan first; only then is the export folder made, and the planned commands
// run one after another, each judged before the next starts. The export folder path ties the parts
// together, since the plan, the working copy, the output checks and the final listing all use it.
// Two fingerprints watch for edits meanwhile: one of the user's design, taken before planning, and
// one of the routed copy, taken once its last DRC report is there.
constexpr std::string_view kExports = "brindlex-exports";
// Caps the entries examined, not the files returned, so skipped names use it up too.
constexpr std::size_t kListedEntries = 512;
constexpr unsigned kExportSeconds = 300;
constexpr unsigned kLongSeconds = 3600;  // routing and packing

// lstat looks at the path's last part without following it. A path that cannot be examined counts
// as no link, so callers follow up with stat to catch a missing file.
bool is_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// For the other tasks the version query is never started and the plan is built with kicad10 false.
bool uses_kicad_version(Task task) {
    return task == Task::Drc || task == Task::Fabrication || task == Task::Router || task == Task::Build ||
           task == Task::Beacon;
}

bool routes(Task task) { return task == Task::Router || task == Task::Build || task == Task::Beacon; }
bool builds(Task task) { return task == Task::Build || task == Task::Beacon; }

// In a routing task the program decides: kicad-cli gets 300 seconds, anything else, such as the
// zip step, gets 3600. Freerouting gets the long limit whatever the step runs.
unsigned step_seconds(Task task, const Step& step, const std::string& kicad) {
    if (task == Task::Freerouting) return kLongSeconds;
    if (!routes(task)) return kExportSeconds;
    return paths_equal(step.program, kicad) ? kExportSeconds : kLongSeconds;
}

// A regular file (following links) that is no link itself and is not empty.
bool is_filled_output(const std::string& path) {
    struct stat followed {
    }, own{};
    return ::stat(path.c_str(), &followed) == 0 && S_ISREG(followed.st_mode) && followed.st_size > 0 &&
           ::lstat(path.c_str(), &own) == 0 && !S_ISLNK(own.st_mode);
}

// Closes the directory on each return path of the listing. unique_ptr does not call it for null,
// so a failed opendir never reaches closedir.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// These files stay in the export folder and are only left out of the report.
bool listed(std::string_view name) {
    return name != "fp-lib-table" && name != "sym-lib-table" && lowercase_extension(name) != "kicad_prl";
}

// The regular files directly in the export folder, relative to the project, in byte order.
Result<std::vector<std::string>> list_export_files(const std::string& export_folder, const std::string& directory) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(export_folder.c_str()));
    if (!dir) return os_error(errno);
    std::vector<std::string> files;
    for (std::size_t examined = 0; examined < kListedEntries;) {
        // readdir answers null both at the end and on an error; only a cleared errno tells the two
        // apart.
        errno = 0;
        struct dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno == 0) break;
            // Counting the failure also bounds the loop: a directory that fails on every read ends
            // after 512 tries.
            ++examined;  // an entry that cannot be read is skipped
            continue;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        ++examined;
        unsigned char type = entry->d_type;
        // Some file systems do not fill in d_type. The entry is then examined through the open
        // directory, without following links, so a link is left out here just as DT_LNK is.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type != DT_REG || !listed(name)) continue;
        files.push_back(utf8_lossy(join(directory, name)));
    }
    // readdir promises no order.
    std::sort(files.begin(), files.end());
    return files;
}

// The check a step's output gets, by task and file name; the runner's non-empty rule came first.
// The router's result in ".routing" becomes the routed board of the export folder.
Result<void> check_output(Task task, std::size_t index, const std::string& output, const std::string& export_folder,
                          const std::string& copy_path, std::optional<Fingerprint>& copy_fingerprint) {
    // Tested before the task rules, so an output directly inside ".routing" is applied to the copy
    // whatever its file name is.
    auto slash = output.rfind('/');
    if (slash != std::string::npos && paths_equal(output.substr(0, slash), join(export_folder, ".routing")))
        return apply_routed_output(output, export_folder, copy_path);
    if (builds(task)) {
        std::string name = file_name_of(output);
        if (name == "erc.json") return check_erc_report(output);
        if (name == "before-drc.json") return check_drc_parity(output, true);
        // Until this report the copy may still be rewritten by the steps. Once the fingerprint is
        // set, the runner compares the copy after each later command, and a change ends the job.
        if (name == "drc.json") {
            // The routed, refilled copy is final from here on.
            copy_fingerprint = design_fingerprint(copy_path);
            return check_drc_parity(output, false);
        }
        return {};
    }
    // The index is the zero-based place in the plan, so the plan must keep the step that writes
    // the DRC report first.
    if (task == Task::Fabrication && index == 0) return check_drc_report(output);
    return {};
}

}  // namespace

// Two absent files are equal whatever their other fields hold; an absent and a present one differ,
// so creating or deleting a file counts as a change.
bool FingerprintEntry::operator==(const FingerprintEntry& other) const {
    if (!present || !other.present) return present == other.present;
    return inode == other.inode && seconds == other.seconds && nanoseconds == other.nanoseconds && size == other.size;
}

// The result holds four entries in a fixed order, present or not, because two fingerprints are
// compared position by position.
Fingerprint design_fingerprint(const std::string& design) {
    Fingerprint fingerprint;
    for (std::string_view extension : {"kicad_pcb", "kicad_sch", "kicad_pro", "kicad_dru"}) {
        FingerprintEntry entry;
        struct stat st {};
        if (::stat(with_extension(design, extension).c_str(), &st) == 0) {
            entry = {true, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
        }
        fingerprint.push_back(entry);
    }
    return fingerprint;
}

bool fingerprint_changed(const std::optional<Fingerprint>& saved, const std::string& design) {
    return saved && design_fingerprint(design) != *saved;
}

// Only the part before the first dot counts: "10.0.7" gives "10" and passes, "9.0.1" gives "9" and
// does not. Without a dot the whole text is the major part, so "10-rc" fails on the "-".
bool is_kicad10_version(const std::optional<std::string>& version) {
    if (!version) return false;
    std::string_view major = std::string_view(*version).substr(0, version->find('.'));
    if (major.starts_with('+')) major.remove_prefix(1);
    if (major.empty()) return false;
    std::uint64_t value = 0;
    for (char c : major) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > 0xFFFFFFFFull) return false;
    }
    return value >= 10;
}

void emit_ee_progress(const std::string& id, std::size_t index, std::size_t total, const std::string& label) {
    nlohmann::ordered_json payload;
    payload["id"] = id;
    payload["index"] = index;
    payload["total"] = total;
    payload["label"] = label;
    try {
        emit_event("ee://progress", payload.dump());
    } catch (const std::exception&) {
        // An id that is no valid UTF-8 cannot travel; progress is only a hint.
    }
}

// The path is made canonical before the tests, so a link that leads to the home folder is refused
// like the home folder itself. When no home folder is known, that comparison is skipped.
Result<std::string> check_project_folder(const std::string& root) {
    std::string folder = TRY(canonical_path(root));
    struct stat st {};
    bool is_folder = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    std::string home = home_folder();
    if (!is_folder || path_components(folder).empty() || (!home.empty() && paths_equal(folder, home)))
        return fail("Choose a project folder.");
    return folder;
}

// The path is rebuilt part by part from the root: "boards/main.kicad_pcb" tests root/boards first,
// then the file in it. The answer is this joined path, not the canonical one.
Result<std::string> check_design_file(const std::string& root, const std::string& source) {
    if (has_control_character(source) || !ee_file_kind(source)) return fail("Unsupported design file.");
    if (is_absolute(source)) return fail("Choose a project file.");
    std::string path = root;
    for (std::string_view part : path_components(source)) {
        if (part == "." || part == ".." || is_git_name(part)) return fail("Choose a project file.");
        path = join(path, part);
        // lstat sees only the last part of a path, so testing just the finished path would miss a
        // linked folder in the middle.
        if (is_link(path)) return fail("Symbolic links cannot be used as design files.");
    }
    struct stat st {};
    // A missing part passes the link test above and is caught here. The canonical path must still
    // lie under the root, which is why the root has to be canonical already.
    auto canonical = canonical_path(path);
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !canonical || !lies_under(*canonical, root))
        return fail("Missing design file: " + source);
    return path;
}

Result<std::string> create_export_folder(const std::string& root, const std::string& prefix) {
    // Only the name is made here, so the plan can hold full output paths before the folder exists;
    // check_export_root creates it later.
    std::string token = TRY(random_uuid(false));
    return join(join(root, kExports), prefix + "-" + token.substr(0, 10));
}

Result<void> check_export_root(const std::string& export_folder) {
    auto slash = export_folder.rfind('/');
    if (slash == std::string::npos || slash == 0) return fail("Missing project");
    std::string exports = export_folder.substr(0, slash);
    struct stat st {};
    // stat follows links, so a dangling link looks missing here; mkdir then fails on the existing
    // name and the job stops.
    if (::stat(exports.c_str(), &st) != 0) {
        if (::mkdir(exports.c_str(), 0700) != 0) return os_error(errno);
    }
    // Examined again whether the folder was found or just made.
    if (is_link(exports) || ::stat(exports.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail("Use a regular brindlex-exports folder in the project.");
    std::string canonical = TRY(canonical_path(exports));
    // The root is canonical by now, so a difference means the exports folder really lies
    // elsewhere.
    if (!paths_equal(canonical, exports)) return fail("Use a regular brindlex-exports folder in the project.");
    // An existing folder is an error here, which keeps the files of an earlier export out of this
    // one.
    if (::mkdir(export_folder.c_str(), 0700) != 0) return os_error(errno);
    return {};
}

Result<JobReport> run_ee_job(const Job& job, const std::atomic<bool>& cancel, const ProgressSink& progress) {
    const std::string root = TRY(check_project_folder(job.root));
    const Paths tools = resolve_tool_paths(job.config);
    const std::string prefix(task_word(job.task));
    const std::string export_folder = TRY(create_export_folder(root, prefix));

    // The Beacon has no source file: its design lies in the export folder itself, so design and
    // copy_path are the same path.
    const std::string design =
        job.task == Task::Beacon ? join(export_folder, "Beacon.kicad_pcb") : TRY(check_design_file(root, job.source));
    // Taken before the version query and the planning, so an edit made during those is noticed
    // after the first step.
    std::optional<Fingerprint> design_saved;
    if (job.task == Task::Fabrication || job.task == Task::Build) design_saved = design_fingerprint(design);

    const std::string name = file_name_of(design);
    if (name.empty()) return fail("Missing design name.");
    const std::string copy_path = join(export_folder, name);

    const bool kicad10 = uses_kicad_version(job.task) && is_kicad10_version(kicad_cli_version(tools.kicad));
    const std::vector<Step> plan = TRY(build_ee_plan(job.task, tools, design, export_folder, kicad10));

    // The last stop before the project folder is touched: a job cancelled by now leaves no export
    // folder, and neither does one whose plan failed.
    if (cancel.load(std::memory_order_acquire)) return fail("Stopped.");
    TRY_VOID(check_export_root(export_folder));

    JobReport report;
    report.directory = utf8_lossy(remainder_below(export_folder, root).value_or(export_folder));
    report.ok = true;

    // The Beacon is designed from the installed libraries when it can be; that run is step 1.
    std::size_t generator_steps = 0;
    bool generated = false;
    if (job.task == Task::Beacon) {
        if (auto prerequisites = find_beacon_prerequisites(tools)) {
            generator_steps = 1;
            const std::string label = beacon_generator_label(*prerequisites);
            // The generator shifts the numbering by one: with a plan of 5 steps it shows as 1 of
            // 6, and the loop goes on with 2 to 6.
            if (progress) progress(job.id, 1, plan.size() + 1, label);
            report.log += "$ " + label + "\n";
            report.log +=
                TRY(run_beacon_generator(prerequisites->python, prerequisites->libraries, export_folder, cancel));
            generated = true;
        }
    }

    // Comes after the generator because it is told whether the design was generated, and before
    // the loop because the steps work in the export folder.
    if (routes(job.task))
        TRY_VOID(prepare_working_copy({job.task, design, export_folder, report.directory, generated, tools}));

    // Stays empty until check_output fills it at "drc.json"; an empty value never counts as
    // changed.
    std::optional<Fingerprint> copy_saved;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const Step& step = plan[i];
        if (cancel.load(std::memory_order_acquire)) {
            report.ok = false;
            report.log += "Stopped.\n";
            break;
        }
        // The pack step would archive whatever is in the folder, so the fabrication outputs are
        // checked before it runs.
        if (builds(job.task) && paths_equal(step.program, kPackProgram)) {
            if (auto checked = check_fabrication_outputs(export_folder); !checked) {
                report.ok = false;
                report.log += checked.message();
                break;
            }
        }
        const std::string label = step_label(step);
        if (progress) progress(job.id, i + 1 + generator_steps, plan.size() + generator_steps, label);
        report.log += "$ " + label + "\n";

        auto ran = run_command(
            {step.program, step.args, step_seconds(job.task, step, tools.kicad), std::nullopt, export_folder, &cancel});
        // An error here means there is no result at all. A command that ran and exited non-zero
        // has one, and is handled below once its output is in the log.
        if (!ran) {
            report.ok = false;
            report.log += ran.message();
            break;
        }
        report.log += ran->stdout_text + ran->stderr_text + "\nExit " + std::to_string(ran->status) + "\n";

        // Tested before the exit status, so the log names the changed design even when the tool
        // failed because of it.
        if (fingerprint_changed(design_saved, design) || fingerprint_changed(copy_saved, copy_path)) {
            report.ok = false;
            report.log += "The design changed during export. Discard this set and run it again.\n";
            break;
        }
        if (ran->status != 0) {
            report.ok = false;
            break;
        }
        if (step.output) {
            // An exit status of 0 alone does not prove that the tool wrote its file.
            if (!is_filled_output(*step.output)) {
                report.ok = false;
                report.log += "Expected output is missing or empty.\n";
                break;
            }
            if (auto checked = check_output(job.task, i, *step.output, export_folder, copy_path, copy_saved);
                !checked) {
                report.ok = false;
                report.log += checked.message();
                break;
            }
        }
    }

    // A failed step breaks the loop instead of returning, so the files it left behind are listed
    // too.
    report.files = TRY(list_export_files(export_folder, remainder_below(export_folder, root).value_or(export_folder)));

    // Skipped after a failure, so the log ends with the first cause. These files have no single
    // output name in a step to check, hence the look at the finished list.
    if (job.task == Task::Fabrication && report.ok) {
        if (!has_drill_file(report.files)) {
            report.ok = false;
            report.log += "No drill file was generated. Check whether the board has holes.\n";
        } else if (!has_gerber_file(report.files)) {
            report.ok = false;
            report.log += "No Gerber layers were generated.\n";
        }
    }
    return report;
}

}  // namespace brindlex::ee
