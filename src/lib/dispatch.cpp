// Routing of the interface's commands, the one-reply channel and the growing task pool (written
// by hand: the thread pools of Debian's libraries keep a fixed number of threads, which long
// waits on child processes would starve).
#include "lib/dispatch.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>

namespace brindlex {

ReplyChannel::ReplyChannel(std::string command, Sender sender)
    : command_(std::move(command)), sender_(std::move(sender)) {}

ReplyChannel::ReplyChannel(ReplyChannel&& other) noexcept
    : command_(std::move(other.command_)), sender_(std::exchange(other.sender_, nullptr)) {}

ReplyChannel::~ReplyChannel() {
    if (sender_) send(fail("Command " + command_ + " ended without a reply"));
}

void ReplyChannel::send(CommandResult result) {
    if (!sender_) return;
    auto sender = std::exchange(sender_, nullptr);
    sender(Reply{std::move(result), false});
}

void ReplyChannel::send_not_found() {
    if (!sender_) return;
    auto sender = std::exchange(sender_, nullptr);
    sender(Reply{fail(command_not_found_text(command_)), true});
}

void send_command_reply(ReplyChannel& reply, CommandResult result) { reply.send(std::move(result)); }

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

TaskPool::TaskPool(std::chrono::milliseconds idle_timeout, std::size_t max_threads)
    : idle_timeout_(idle_timeout), max_threads_(max_threads) {}

TaskPool::~TaskPool() {
    std::unique_lock guard(lock_);
    stopping_ = true;
    wake_.notify_all();
    all_done_.wait(guard, [&] { return threads_ == 0 && tasks_.empty(); });
}

void TaskPool::submit(std::function<void()> task) {
    bool spawn = false;
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
        if (tasks_.size() > idle_ && threads_ < max_threads_) {
            ++threads_;
            spawn = true;
        }
    }
    if (spawn) {
        try {
            std::thread([this] { work(); }).detach();
        } catch (const std::system_error& e) {
            // The system refused a thread: the queued task waits for a busy one to come free.
            std::lock_guard guard(lock_);
            --threads_;
            if (threads_ == 0) {
                std::cerr << "Brindlex: cannot start a task thread: " << e.what() << "\n";
                std::abort();
            }
        }
    }
    wake_.notify_one();
}

std::size_t TaskPool::thread_count() const {
    std::lock_guard guard(lock_);
    return threads_;
}

void TaskPool::work() {
    std::unique_lock guard(lock_);
    for (;;) {
        if (tasks_.empty()) {
            ++idle_;
            bool woke = wake_.wait_for(guard, idle_timeout_, [&] { return !tasks_.empty() || stopping_; });
            --idle_;
            if (!woke || tasks_.empty()) break;
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        guard.unlock();
        task();
        task = nullptr;  // release captures outside the lock
        guard.lock();
    }
    --threads_;
    if (threads_ == 0 && tasks_.empty()) all_done_.notify_all();
}

namespace {

// A body that throws (a JSON library surprise) fails its own call; the app keeps running.
CommandResult run_body(const CommandSpec& spec, const CommandCall& call) {
    try {
        return spec.body(call);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("Command " + call.name + " failed");
    }
}

}  // namespace

Dispatcher::Dispatcher(CommandTable table, TaskPool& pool) : table_(std::move(table)), pool_(pool) {}

bool Dispatcher::dispatch(CommandCall call, ReplyChannel& reply) const {
    const CommandSpec* spec = table_.find(call.name);
    if (!spec) return false;
    if (spec->runs == Runs::MainThread) {
        send_command_reply(reply, run_body(*spec, call));
        return true;
    }
    // The table outlives every task (it belongs to the process), so the spec may be shared.
    struct Pending {
        CommandCall call;
        ReplyChannel reply;
    };
    auto pending = std::make_shared<Pending>(Pending{std::move(call), std::move(reply)});
    pool_.submit([spec, pending] { send_command_reply(pending->reply, run_body(*spec, pending->call)); });
    return true;
}

namespace {
// Process-wide, never destroyed: task threads may still run while the process exits.
Dispatcher* process_dispatcher = nullptr;
}  // namespace

void install_command_dispatcher(CommandTable table) {
    if (process_dispatcher) {
        std::cerr << "Brindlex: the command dispatcher was installed twice\n";
        std::abort();
    }
    auto* pool = new TaskPool();
    process_dispatcher = new Dispatcher(std::move(table), *pool);
}

bool dispatch_command(CommandCall call, ReplyChannel& reply) {
    if (!process_dispatcher) {
        std::cerr << "Brindlex: a command arrived before the dispatcher was installed\n";
        std::abort();
    }
    return process_dispatcher->dispatch(std::move(call), reply);
}

}  // namespace brindlex
