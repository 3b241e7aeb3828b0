// The electrical job runner: checks the project folder and the design, resolves the tools, plans
// the steps, makes a fresh export folder inside the project, runs the steps one after the other
// with live progress and a log, checks the reports and outputs, and answers a JobReport.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ee/job.h"
#include "lib/result.h"

namespace brindlex::ee {

// Told when a step starts: its 1-based index, the number of steps and its label.
using ProgressSink =
    std::function<void(const std::string& id, std::size_t index, std::size_t total, const std::string& label)>;

// A failure text when the job could not be set up (nothing ran; an export folder exists only
// when the failure came after it was made). Otherwise the report; `ok` tells whether every step
// and check passed. Runs on the calling thread; a set cancel flag ends the running step.
Result<JobReport> run_ee_job(const Job& job, const std::atomic<bool>& cancel, const ProgressSink& progress);

// ee://progress {id, index, total, label} to the interface.
void emit_ee_progress(const std::string& id, std::size_t index, std::size_t total, const std::string& label);

// The canonical project folder: a folder that is neither the file-system root nor the home
// folder itself.
Result<std::string> check_project_folder(const std::string& root);
// The design file below the canonical project folder: an electrical file, plain names only, no
// link on the way, a regular file inside the project.
Result<std::string> check_design_file(const std::string& root, const std::string& source);
// root/brindlex-exports/PREFIX-XXXXXXXXXX with 10 random hexadecimal digits; computed only.
Result<std::string> create_export_folder(const std::string& root, const std::string& prefix);
// Makes brindlex-exports when missing, refuses it when linked or not a plain folder, and
// creates the export folder (which must not exist).
Result<void> check_export_root(const std::string& export_folder);

// What tells that a design file changed: inode, modification time and size of the board,
// schematic, project and rules files beside the design.
struct FingerprintEntry {
    bool present = false;
    ino_t inode = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::int64_t size = 0;
    bool operator==(const FingerprintEntry& other) const;
};
using Fingerprint = std::vector<FingerprintEntry>;

Fingerprint design_fingerprint(const std::string& design);
// False when nothing was saved; otherwise whether a fresh fingerprint differs.
bool fingerprint_changed(const std::optional<Fingerprint>& saved, const std::string& design);

// Whether `kicad-cli version` text names KiCad 10 or later ("10.0.7", "+11.1").
bool is_kicad10_version(const std::optional<std::string>& version);

}  // namespace brindlex::ee
