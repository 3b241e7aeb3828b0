// The shared registries, where modules keep the work they have running (electrical jobs, agent
// runs, terminal sessions): one map behind one lock each, created once at start-up and alive
// until exit. A module owns its registry, the map's type and its lookup; the application creates
// them all before the first command and cleans them up at the final exit (app/registries.h).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace brindlex {

// One map behind one lock. Entries of the agent runs and terminal sessions are shared handles,
// so run threads and terminal readers can hold the registry.
template <typename V>
struct LockedMap {
    std::mutex lock;
    std::unordered_map<std::string, V> map;
};

// A new shared handle to an empty locked map.
template <typename V>
std::shared_ptr<LockedMap<V>> new_shared_map() {
    return std::make_shared<LockedMap<V>>();
}

// Ends the process with "Brindlex: WHAT" on standard error: a fault in the start-up order.
[[noreturn]] void start_up_fault(std::string_view what);

// A registry's one value, created at start-up and never destroyed: run threads and readers may
// outlive main's stack. A lookup before it was created is fatal, and the message names it.
template <typename T>
class Registry {
  public:
    explicit constexpr Registry(const char* name) : name_(name) {}

    bool created() const { return value_ != nullptr; }

    template <typename... Args>
    void create(Args&&... args) {
        value_ = new T(std::forward<Args>(args)...);
    }

    T& get() const {
        if (!value_) start_up_fault(std::string("state not managed for the registry ") + name_);
        return *value_;
    }

  private:
    const char* name_;
    T* value_ = nullptr;
};

}  // namespace brindlex
