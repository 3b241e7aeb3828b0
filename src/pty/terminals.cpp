// Terminal sessions: pty_spawn's steps, the reader thread of each session, and the write,
// resize, acknowledge and kill operations on the registry.
#include "pty/terminals.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <thread>
#include <vector>

#include "lib/events.h"
#include "platform/process_session.h"
#include "pty/pty_session.h"
#include "pty/pty_start.h"
#include "util/encoding.h"
#include "util/os_error.h"
#include "util/process/search_path.h"

extern char** environ;

namespace brindlex {
namespace {

// After the shell has ended (or the session was released), what is left of the output is read
// until the terminal closes or stays quiet this long: a program that left the session may
// hold the terminal open for ever.
constexpr int kIdleAfterEndMs = 250;

// Unicode White_Space, as the command's blankness is judged.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The text is valid UTF-8 (it came from JSON).
bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        // Strips the length bits from the lead byte, and the loop adds six bits per following
        // byte. E2 80 83 has length 3: 0xE2 & 0x0F is 2, then 0x80, then 0x2003, a white space.
        char32_t c = length == 1 ? lead : lead & (0x7f >> length);
        for (int k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        if (!is_white_space(c)) return false;
        i += static_cast<std::size_t>(length);
    }
    // Also reached for empty text, which therefore counts as blank.
    return true;
}

// The user's shell from the account database, for a child whose application has no SHELL.
std::string account_shell(const std::string& fallback) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when there is no fixed limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A missing account is no error for getpwuid_r: it returns 0 and leaves found null, so both
    // are tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_shell ||
        !*found->pw_shell)
        return fallback;
    // The text lies in the local buffer, so it is copied into the returned string before that
    // goes.
    return found->pw_shell;
}

// What one reader thread owns. It is moved into the thread, so closing the session's master does
// not pull the descriptor away from a running read.
struct Reader {
    Ptys ptys;
    std::string id;
    UniqueFd fd;          // the reader's own handle on the master
    UniqueFd exit_watch;  // readable once the shell has ended
    std::shared_ptr<PtyFlow> flow;
    pid_t shell = -1;
};

void emit_data(const std::string& id_json, const char* bytes, std::size_t size) {
    std::string payload;
    std::string data = base64_standard(std::string_view(bytes, size));
    // The fixed pieces take 17 characters, so 20 covers them. The text can be joined by hand
    // because base64 needs no JSON escaping and the id is already encoded.
    payload.reserve(data.size() + id_json.size() + 20);
    payload += "{\"id\":";
    payload += id_json;
    payload += ",\"data\":\"";
    payload += data;
    payload += "\"}";
    emit_event("pty://data", std::move(payload));
}

void run_reader(Reader reader) {
    const std::string id_json = nlohmann::json(reader.id).dump();
    std::vector<char> buffer(kPtyReadSize);
    bool shell_ended = false;
    for (;;) {
        bool paused = reader.flow->paused();
        bool ending = shell_ended || reader.flow->closing();
        // poll skips negative descriptors. While paused, output stays in the kernel until the
        // program blocks on writing; the exit watch is dropped after it fires, because it stays
        // readable and would make the loop spin.
        pollfd fds[3] = {{paused ? -1 : reader.fd.get(), POLLIN, 0},
                         {reader.flow->wake_fd(), POLLIN, 0},
                         {shell_ended ? -1 : reader.exit_watch.get(), POLLIN, 0}};
        // Waits without limit while the shell runs, and also while paused, when silence says
        // nothing about the output being finished. After the end, each round of output starts a
        // new 250 ms wait.
        int ready = ::poll(fds, 3, ending && !paused ? kIdleAfterEndMs : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) break;  // quiet after the end
        // A poke that arrives between the paused() check and poll is not lost, since the eventfd
        // stays readable until cleared. The next round then reads the flow's state afresh.
        if (fds[1].revents) reader.flow->clear_wake();
        if (fds[2].revents) {
            // Jobs that would keep the terminal open after the shell (nohup, HUP ignored, or
            // simply in the background) end with it.
            shell_ended = true;
            platform::kill_session_processes(reader.shell);
        }
        // Tests for any event, because a hang-up is reported even though only POLLIN was asked
        // for; the read then returns leftover data or the error that ends the loop.
        if (fds[0].revents) {
            ssize_t got = ::read(reader.fd.get(), buffer.data(), buffer.size());
            if (got > 0) {
                // Counted before the event goes out. Otherwise a quick acknowledgement could
                // arrive first and be cut off by the clamp in PtyFlow::acknowledge.
                reader.flow->emitted(static_cast<std::uint64_t>(got));
                emit_data(id_json, buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                break;  // EIO: every holder of the terminal has closed it
            }
        }
    }
    std::shared_ptr<PtySession> removed;
    {
        std::lock_guard guard(reader.ptys->lock);
        auto it = reader.ptys->map.find(reader.id);
        // A newer pty_spawn may have reused the id, so the entry is removed only when its flow is
        // this reader's.
        if (it != reader.ptys->map.end() && it->second && it->second->flow.flow == reader.flow) {
            removed = std::move(it->second);
            reader.ptys->map.erase(it);
        }
    }
    // Released outside the lock, because ending the session sweeps its processes and waits for the
    // child. The exit event follows once the entry is gone.
    removed.reset();
    emit_event("pty://exit", id_json);
}

// Writes what the terminal takes now from `session.pending`; false once nothing waits any more
// (written, or the terminal failed and the rest was dropped).
bool write_pending(PtySession& session) {
    while (session.pending_from < session.pending.size()) {
        ssize_t wrote = ::write(session.writer.get(), session.pending.data() + session.pending_from,
                                session.pending.size() - session.pending_from);
        if (wrote > 0) {
            session.pending_from += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else if (wrote < 0 && errno == EAGAIN) {
            // The terminal is full, so the position is kept: if 6 of 10 bytes were taken, the next
            // call continues at byte 6.
            return true;
        } else {
            break;
        }
    }
    session.pending.clear();
    session.pending_from = 0;
    return false;
}

// The caller must hold the map's lock. The returned pointer keeps the session alive even if the
// entry is erased afterwards.
std::shared_ptr<PtySession> find_session(PtysMap& map, const std::string& id) {
    auto it = map.map.find(id);
    return it == map.map.end() ? nullptr : it->second;
}

}  // namespace

std::vector<std::string> login_shell_arguments(const std::optional<std::string>& command) {
    // The command travels as one argument for the shell to parse. A command of blanks only starts
    // a plain login shell.
    if (command && !is_blank(*command)) return {"-l", "-i", "-c", *command};
    return {"-l"};
}

Result<void> spawn_terminal(const Ptys& ptys, const TerminalStart& start) {
    // c_str() would end at the NUL, and a different, shorter folder name would be used.
    if (start.cwd.find('\0') != std::string::npos) return fail("The terminal folder name contains a NUL character");
    if (start.command && start.command->find('\0') != std::string::npos)
        return fail("The terminal command contains a NUL character");
    struct stat info {};
    // Checked before anything is started, so a missing folder gets its own message instead of the
    // child's chdir error.
    if (::stat(start.cwd.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return fail(kTerminalFolderGone + start.cwd);

    TerminalLaunch launch;
    launch.program = login_shell_program();
    launch.args = login_shell_arguments(start.command);
    launch.cwd = start.cwd;
    launch.env = terminal_environment(environ, account_shell(launch.program));
    launch.cols = start.cols;
    launch.rows = start.rows;
    auto flow = TRY(PtyFlow::create());
    auto started = TRY(start_on_terminal(launch));

    Reader reader;
    reader.ptys = ptys;
    reader.id = start.id;
    reader.fd.reset(::fcntl(started.master.get(), F_DUPFD_CLOEXEC, 0));
    if (!reader.fd) return fail(os_error_text(errno));
    UniqueFd writer(::fcntl(started.master.get(), F_DUPFD_CLOEXEC, 0));
    if (!writer) return fail(os_error_text(errno));
    reader.exit_watch = std::move(started.exit_watch);
    reader.flow = flow;
    // Read before the child is moved into the session, since the move leaves -1 behind.
    reader.shell = started.child.pid();

    auto session =
        std::make_shared<PtySession>(PtySession{std::move(started.master), std::move(writer), std::move(started.child),
                                                start.command.has_value(), PtyFlowLink(flow)});
    std::shared_ptr<PtySession> replaced;
    {
        std::lock_guard guard(ptys->lock);
        auto& slot = ptys->map[start.id];
        // Creates an empty slot for a new id; for a used one, the old session is moved out and
        // released after the lock. That closes its flow, so its reader does not stay paused.
        replaced = std::move(slot);
        slot = session;
    }
    replaced.reset();
    try {
        std::thread(run_reader, std::move(reader)).detach();
    } catch (const std::system_error& e) {
        std::lock_guard guard(ptys->lock);
        auto it = ptys->map.find(start.id);
        // Takes back only our own entry, as another spawn may have replaced it since the lock was
        // released.
        if (it != ptys->map.end() && it->second == session) ptys->map.erase(it);
        return fail(e.what());
    }
    return {};
}

Result<void> write_terminal(const Ptys& ptys, const std::string& id, std::string_view data) {
    std::lock_guard guard(ptys->lock);
    auto session = find_session(*ptys, id);
    // An unknown id counts as success, because the terminal may have ended while the input was on
    // its way.
    if (!session || data.empty()) return {};
    std::size_t from = 0;
    // Writes directly only when nothing is queued; otherwise the new bytes would overtake older
    // input.
    if (session->pending_from == session->pending.size()) {
        while (from < data.size()) {
            ssize_t wrote = ::write(session->writer.get(), data.data() + from, data.size() - from);
            if (wrote > 0) {
                from += static_cast<std::size_t>(wrote);
            } else if (wrote < 0 && errno == EINTR) {
                continue;
            } else if (wrote < 0 && errno == EAGAIN) {
                break;
            } else {
                return fail(os_error_text(wrote < 0 ? errno : EIO));
            }
        }
    }
    if (from == data.size()) return {};
    // Only the rest is queued: if the terminal took 4000 of 5000 bytes, the last 1000 wait here.
    session->pending.append(data.substr(from));
    if (!session->drain) {
        // The session owns the watch, so a shared pointer in its callback would form a cycle and
        // keep the session alive.
        std::weak_ptr<PtySession> weak = session;
        Ptys registry = ptys;
        session->drain = platform::watch_writable(session->writer.get(), [registry, id, weak] {
            // Declared before the guard, so the lock is released first and a last reference does
            // not end the session while holding it.
            auto held = weak.lock();
            std::lock_guard guard(registry->lock);
            if (!held || find_session(*registry, id) != held) return false;
            if (write_pending(*held)) return true;
            // Cleared so that the next write that cannot finish sets up a new watch.
            held->drain.reset();
            return false;
        });
    }
    return {};
}

Result<void> resize_terminal(const Ptys& ptys, const std::string& id, std::uint16_t cols, std::uint16_t rows) {
    std::lock_guard guard(ptys->lock);
    auto session = find_session(*ptys, id);
    if (!session) return {};
    struct winsize size {};
    size.ws_row = terminal_rows(rows);
    size.ws_col = terminal_cols(cols);
    if (::ioctl(session->master.get(), TIOCSWINSZ, &size) != 0) return fail(os_error_text(errno));
    return {};
}

void acknowledge_terminal(const Ptys& ptys, const std::string& id, std::uint64_t bytes) {
    std::lock_guard guard(ptys->lock);
    auto session = find_session(*ptys, id);
    // Takes the flow's mutex inside the registry lock. PtyFlow never takes the registry lock, so
    // the two cannot deadlock.
    if (session && session->flow.flow) session->flow.flow->acknowledge(bytes);
}

Result<void> kill_terminal(const Ptys& ptys, const std::string& id) {
    std::shared_ptr<PtySession> session;
    {
        std::lock_guard guard(ptys->lock);
        session = find_session(*ptys, id);
        if (!session) return {};
        // A session started with a command has its foreground group asked to stop by SIGTERM
        // before the shell gets SIGHUP; a plain shell gets the hang-up alone.
        if (session->started_with_command) {
            bool exited = TRY(signal_preview_group(*session));
            if (!exited) {
                auto hung = session->child.hang_up();
                if (!hung.ok()) {
                    auto again = session->child.try_wait();
                    // If the child is not known to have ended, the error is returned with the
                    // entry still in place, so the kill can be tried again.
                    if (!again.ok() || !*again) return hung;
                }
            }
        } else {
            (void)session->child.hang_up();
        }
        ptys->map.erase(id);
    }
    if (session->flow.flow) session->flow.flow->close();
    // The grace checks, the final SIGKILL and the end of the session's leftovers wait; the
    // interface does not.
    auto finish = [session = std::move(session)]() mutable {
        (void)session->child.wait_or_kill();
        // Has to follow wait_or_kill, since it does nothing until the exit has been recorded.
        session->child.end_session();
        session.reset();
    };
    try {
        // The thread receives a copy, so finish still holds the session if the thread cannot start
        // and the work has to run here.
        std::thread(finish).detach();
    } catch (const std::system_error&) {
        finish();
    }
    return {};
}

}  // namespace brindlex
