// The tests' real KiCad 10 (see tests/support/kicad10.sh): the root's location and wrappers
// for `config.kicad` and for KiCad 10's Python. A missing root fails the test, naming the
// install script; it is never skipped.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace brindlex::test {

inline const std::string kKicad10Script = std::string(BRINDLEX_SOURCE_DIR) + "/tests/support/kicad10.sh";

// Writes `out` (kicad-cli, or python3 with pcbnew 10) binding each folder at its own path;
// false, with the test failed, when the root is missing.
inline bool write_kicad10_program(const std::string& kind, const std::string& out,
                                  const std::vector<std::string>& binds) {
    std::vector<std::string> argv = {"/bin/sh", kKicad10Script, kind, out};
    argv.insert(argv.end(), binds.begin(), binds.end());
    auto made = run_process(argv);
    if (made.status != 0) {
        ADD_FAILURE() << made.err;
        return false;
    }
    return true;
}

inline bool write_kicad10_wrapper(const std::string& out, const std::vector<std::string>& binds) {
    return write_kicad10_program("wrapper", out, binds);
}
inline bool write_kicad10_python(const std::string& out, const std::vector<std::string>& binds) {
    return write_kicad10_program("python", out, binds);
}

}  // namespace brindlex::test
