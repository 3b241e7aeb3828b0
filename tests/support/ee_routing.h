// Routing jobs in tests: a project with its own data folder, the managed KiCad Routing Tools
// tree laid into it with one of the test-only routers (tests/data/ee_build/route_*.py) as its
// autoroute.py and KiCad 10's Python as its env/bin/python3.15, the stored Beacon files, and a
// job stopped right after its working copy was made.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "ee/build/beacon_files.h"
#include "ee/job.h"
#include "support/ee_projects.h"

namespace brindlex::test {

inline const std::string kRouters = std::string(BRINDLEX_TEST_DATA) + "/ee_build";

struct RoutingProject : EeProject {
    std::string data = dir / "data";
    ScopedEnv data_env{"XDG_DATA_HOME", data};
    std::string tree = data + "/dev.brindlex.app/electrical/KiCadRoutingTools-0.24.18";
    std::string router = tree + "/plugins/py_router/autoroute.py";
    std::string python = tree + "/env/bin/python3.15";

    // KiCad 10's python3 (with pcbnew) for scripts, binding the temporary folder.
    std::string python10() const {
        std::string wrapper = dir / "kicad10-python";
        if (!std::filesystem::exists(wrapper) && !write_kicad10_python(wrapper, {dir.path()})) return {};
        return wrapper;
    }

    // The managed tree with the named stand-in (route_beacon.py, ...) as its router; false when
    // the KiCad 10 root is missing (the test has failed then).
    bool install_router(const std::string& stand_in) const {
        std::string interpreter = python10();
        if (interpreter.empty()) return false;
        write_file(router, read_file(kRouters + "/" + stand_in));
        write_script(python, "exec '" + interpreter + "' \"$@\"\n");
        return true;
    }

    ee::Paths tools() const { return ee::Paths{kicad10(), router, ""}; }

    ee::Job job(ee::Task task, const std::string& source) const {
        return ee::Job{"j-" + std::string(ee::task_word(task)), root, source, task, tools()};
    }

    std::string folder(const ee::JobReport& report) const { return root + "/" + report.directory; }
};

// The job stopped as its first step is announced: the export folder then holds the working
// copy and nothing any step made.
inline EeRun run_until_first_step(const ee::Job& job) {
    std::atomic<bool> cancel{false};
    EeRun run;
    run.result = ee::run_ee_job(
        job, cancel, [&](const std::string& id, std::size_t index, std::size_t total, const std::string& label) {
            run.progress.push_back({id, index, total, label});
            cancel.store(true);
        });
    return run;
}

// The names directly in a folder, sorted; "." for a missing folder.
inline std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return {"."};
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string stored_beacon(const std::string& name) {
    for (const auto& file : ee::stored_beacon_files())
        if (file.name == name) return std::string(file.text);
    ADD_FAILURE() << "no stored Beacon file " << name;
    return {};
}

}  // namespace brindlex::test
