// Starting a plain thread that nobody joins, with a failure to start as a value.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "lib/result.h"

namespace brindlex {

// The body is moved into the thread; when the thread cannot be started it is destroyed here.
template <typename Body>
Result<void> spawn_detached(Body&& body) {
    try {
        std::thread(std::forward<Body>(body)).detach();
        return {};
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
}

}  // namespace brindlex
