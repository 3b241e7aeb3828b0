// The command dispatcher: routes each call of the interface by its exact name through the
// command table, runs main-thread commands at once and every other command as a task on a
// pool that grows instead of starving, and guarantees exactly one reply per call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "lib/command.h"

namespace brindlex {

// What a caller finally receives: the command's result, or the "not found" failure that the
// shell answers differently (docs/ipc.md: 404).
struct Reply {
    CommandResult result;
    bool not_found = false;
};

// The one road back to the caller. It carries exactly one reply: later sends are ignored, and
// a channel dropped without a reply answers a failure, so no caller waits forever.
class ReplyChannel {
  public:
    using Sender = std::function<void(Reply)>;
    ReplyChannel(std::string command, Sender sender);
    ReplyChannel(ReplyChannel&& other) noexcept;
    ReplyChannel& operator=(ReplyChannel&&) = delete;
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;
    ~ReplyChannel();

    void send(CommandResult result);
    void send_not_found();
    bool sent() const { return !sender_; }

  private:
    std::string command_;
    Sender sender_;
};

// Sends one reply on the channel (a body's failure text travels unchanged).
void send_command_reply(ReplyChannel& reply, CommandResult result);

// "Command NAME not found".
std::string command_not_found_text(std::string_view name);

// The runtime behind task commands: a thread per waiting task when none is idle (up to a high
// ceiling), so tasks that wait long on child processes cannot starve the others; idle threads
// end after a while.
class TaskPool {
  public:
    explicit TaskPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10),
                      std::size_t max_threads = 1024);
    ~TaskPool();  // waits for the queued and running tasks
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(std::function<void()> task);
    std::size_t thread_count() const;

  private:
    void work();

    const std::chrono::milliseconds idle_timeout_;
    const std::size_t max_threads_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable all_done_;
    std::deque<std::function<void()>> tasks_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

class Dispatcher {
  public:
    Dispatcher(CommandTable table, TaskPool& pool);

    // true when the name is a command: the reply has been sent, or its task will send it.
    // false leaves `reply` untouched; the caller answers "Command NAME not found".
    bool dispatch(CommandCall call, ReplyChannel& reply) const;

  private:
    CommandTable table_;
    TaskPool& pool_;
};

// Start-up: the process's dispatcher, serving the table (every module's commands, which the
// application gathers). Called once.
void install_command_dispatcher(CommandTable table);
// The handler of every command the interface invokes (called on the main thread).
bool dispatch_command(CommandCall call, ReplyChannel& reply);

}  // namespace brindlex
