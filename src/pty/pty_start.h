// Starting one program on a new pseudo-terminal: the master (close-on-exec, non-blocking),
// the child as leader of a new session with the terminal as its controlling terminal, and an
// exec failure reported back as the system's error rather than a child that exits 127.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/result.h"
#include "pty/pty_session.h"
#include "util/fd.h"

namespace brindlex {

struct TerminalLaunch {
    std::string program;
    std::vector<std::string> args;  // after argv[0], which is the program
    std::string cwd;
    std::vector<std::string> env;  // NAME=value entries, exactly the child's environment
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
};

struct StartedTerminal {
    UniqueFd master;
    PtyChild child;
    UniqueFd exit_watch;  // a pidfd: readable once the child has ended
};

// The size the terminal gets: at least 10 columns and 2 rows.
inline std::uint16_t terminal_cols(std::uint16_t cols) { return cols < 10 ? 10 : cols; }
inline std::uint16_t terminal_rows(std::uint16_t rows) { return rows < 2 ? 2 : rows; }

Result<StartedTerminal> start_on_terminal(const TerminalLaunch& launch);

// The application's environment as a terminal's shell gets it: TERM, COLORTERM and
// TERM_PROGRAM set, NO_COLOR removed, SHELL always present (`login_shell` when absent).
std::vector<std::string> terminal_environment(char** inherited, const std::string& login_shell);

}  // namespace brindlex
