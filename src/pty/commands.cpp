// The terminal commands: pty_spawn, pty_write, pty_resize, pty_kill and pty_ack, each short
// and answered on the main thread (a write the terminal cannot take waits in its queue).
#include "lib/command.h"
#include "pty/pty_session.h"
#include "pty/terminals.h"

namespace brindlex {
namespace {

// Turns named calls from the interface into operations on the shared terminal registry. Each
// handler reads its arguments first, so a bad one ends the call before the registry is touched,
// and reply turns the outcome into a null answer or the error. An id means something only after
// pty_spawn has stored a session under it.
CommandResult reply(Result<void> done) {
    if (!done.ok()) return std::move(done).error();
    return null_reply();
}

CommandResult pty_spawn_command(const CommandCall& call) {
    Args args(call);
    TerminalStart start;
    start.id = TRY(args.required<std::string>("id"));
    start.cwd = TRY(args.required<std::string>("cwd"));
    start.cols = TRY(args.required<std::uint16_t>("cols"));
    start.rows = TRY(args.required<std::uint16_t>("rows"));
    // Kept optional, because spawn_terminal records whether a command was given and kill_terminal
    // later acts on that.
    start.command = TRY(args.optional<std::string>("command"));
    return reply(spawn_terminal(ptys_registry(), start));
}

CommandResult pty_write_command(const CommandCall& call) {
    Args args(call);
    auto id = TRY(args.required<std::string>("id"));
    auto data = TRY(args.required<std::string>("data"));
    // An unknown id also gets the null answer, since write_terminal treats it as nothing to do.
    return reply(write_terminal(ptys_registry(), id, data));
}

CommandResult pty_resize_command(const CommandCall& call) {
    Args args(call);
    auto id = TRY(args.required<std::string>("id"));
    auto cols = TRY(args.required<std::uint16_t>("cols"));
    auto rows = TRY(args.required<std::uint16_t>("rows"));
    return reply(resize_terminal(ptys_registry(), id, cols, rows));
}

CommandResult pty_kill_command(const CommandCall& call) {
    Args args(call);
    auto id = TRY(args.required<std::string>("id"));
    return reply(kill_terminal(ptys_registry(), id));
}

// The interface has parsed `bytes` more of the session's output.
CommandResult pty_ack_command(const CommandCall& call) {
    Args args(call);
    auto id = TRY(args.required<std::string>("id"));
    auto bytes = TRY(args.required<std::uint64_t>("bytes"));
    // Nothing is returned here, so an acknowledgement for a session that has already gone is
    // silently dropped.
    acknowledge_terminal(ptys_registry(), id, bytes);
    return null_reply();
}

}  // namespace

void register_pty_commands(CommandTable& table) {
    table.add("pty_spawn", Runs::MainThread, pty_spawn_command);
    table.add("pty_write", Runs::MainThread, pty_write_command);
    table.add("pty_resize", Runs::MainThread, pty_resize_command);
    // Can run on the main thread because kill_terminal hands its waiting to another thread.
    table.add("pty_kill", Runs::MainThread, pty_kill_command);
    table.add("pty_ack", Runs::MainThread, pty_ack_command);
}

}  // namespace brindlex
