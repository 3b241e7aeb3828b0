// The terminal sessions behind the interface's terminals: starting a login shell on a new
// pseudo-terminal with its reader thread (pty://data, pty://exit), writing to it without ever
// blocking the caller, resizing, acknowledging output (flow control) and ending it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "pty/pty_session.h"

namespace brindlex {

inline constexpr std::size_t kPtyReadSize = 16384;
inline constexpr const char* kTerminalFolderGone = "The terminal folder no longer exists: ";

struct TerminalStart {
    std::string id;
    std::string cwd;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::optional<std::string> command;  // present (even blank): a command session
};

// The shell's arguments after the program: "-l", then "-i", "-c" and the command when the
// command holds anything besides Unicode white space.
std::vector<std::string> login_shell_arguments(const std::optional<std::string>& command);

Result<void> spawn_terminal(const Ptys& ptys, const TerminalStart& start);
// The bytes reach the terminal in order; what it cannot take now waits in the session's queue.
Result<void> write_terminal(const Ptys& ptys, const std::string& id, std::string_view data);
Result<void> resize_terminal(const Ptys& ptys, const std::string& id, std::uint16_t cols, std::uint16_t rows);
void acknowledge_terminal(const Ptys& ptys, const std::string& id, std::uint64_t bytes);
// Signals at once; the grace wait and the final kill run on a thread of their own.
Result<void> kill_terminal(const Ptys& ptys, const std::string& id);

}  // namespace brindlex
