// Electrical jobs in tests: a temporary project with its own HOME, copies of KiCad's demo
// projects, fixtures made from them at test time (blocks of the design taken out), and running
// a job with its progress recorded.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ee/runner.h"
#include "support/kicad10.h"
#include "support/test_support.h"

namespace brindlex::test {

inline const std::string kDemos = "/usr/share/kicad/demos";

// A project folder and a HOME (kicad-cli keeps its settings there) inside one temporary folder,
// which the KiCad 10 wrapper binds.
struct EeProject {
    TempDir dir;
    std::string root = dir / "proj";
    std::string home = dir / "home";
    ScopedEnv home_env{"HOME", home};
    ScopedEnv config_env{"XDG_CONFIG_HOME", home + "/.config"};

    EeProject() {
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(home);
    }

    // The demo's folder copied to root/<demo>; answers that folder.
    std::string copy_demo(const std::string& demo) const {
        std::string target = root + "/" + demo;
        std::filesystem::copy(kDemos + "/" + demo, target, std::filesystem::copy_options::recursive);
        return target;
    }

    // A kicad-cli 10 for config.kicad; empty (and the test failed) without the root.
    std::string kicad10() const {
        std::string wrapper = dir / "kicad10-cli";
        if (!std::filesystem::exists(wrapper) && !write_kicad10_wrapper(wrapper, {dir.path()})) return {};
        return wrapper;
    }
};

// The text with blocks "(HEAD ...)" that start a line taken out: every one, or every second one
// (the 2nd, 4th, ...). Strings are skipped while the parentheses are counted.
inline std::string remove_blocks(const std::string& text, std::string_view head, bool every_second = false) {
    std::string out;
    std::size_t at = 0, seen = 0;
    const std::string opening = "(" + std::string(head);
    for (;;) {
        std::size_t found = text.find(opening, at);
        while (found != std::string::npos) {
            std::size_t line = text.rfind('\n', found);
            std::size_t start = line == std::string::npos ? 0 : line + 1;
            char after = found + opening.size() < text.size() ? text[found + opening.size()] : ')';
            bool at_line_start = text.find_first_not_of(" \t", start) == found;
            if (at_line_start && (after == '\n' || after == ' ' || after == '\t' || after == '\r')) break;
            found = text.find(opening, found + 1);
        }
        if (found == std::string::npos) break;
        std::size_t depth = 0, i = found;
        bool in_string = false;
        for (; i < text.size(); ++i) {
            char c = text[i];
            if (in_string) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    in_string = false;
            } else if (c == '"') {
                in_string = true;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                break;
            }
        }
        std::size_t line_start = text.rfind('\n', found);
        line_start = line_start == std::string::npos ? 0 : line_start;
        std::size_t end = i + 1;
        bool drop = !every_second || (++seen % 2 == 0);
        out.append(text, at, (drop ? line_start : end) - at);
        at = end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// Rewrites the file through remove_blocks; answers how many bytes went.
inline std::size_t strip_blocks(const std::string& path, std::string_view head, bool every_second = false) {
    std::string before = read_file(path);
    std::string after = remove_blocks(before, head, every_second);
    write_file(path, after);
    return before.size() - after.size();
}

struct EeProgress {
    std::string id;
    std::size_t index, total;
    std::string label;
};

struct EeRun {
    Result<ee::JobReport> result = fail("not run");
    std::vector<EeProgress> progress;
};

inline EeRun run_ee(const ee::Job& job, const std::atomic<bool>& cancel) {
    EeRun run;
    run.result = ee::run_ee_job(
        job, cancel, [&](const std::string& id, std::size_t index, std::size_t total, const std::string& label) {
            run.progress.push_back({id, index, total, label});
        });
    return run;
}

inline EeRun run_ee(const ee::Job& job) {
    std::atomic<bool> cancel{false};
    return run_ee(job, cancel);
}

// The report's files by name (the part after the export folder), for lookups.
inline bool lists_file(const ee::JobReport& report, const std::string& name) {
    for (const auto& file : report.files)
        if (file == report.directory + "/" + name) return true;
    return false;
}

}  // namespace brindlex::test
