// The checks a TurnRequest passes before anything of its run is made.
#pragma once

#include <string_view>

#include "agent/request/turn_request.h"
#include "lib/result.h"

namespace brindlex {

inline constexpr std::size_t kMaxScreenshots = 4;
inline constexpr std::size_t kMaxDeploymentTargets = 128;

// The first failing check's text, in the order the interface relies on.
Result<void> check_turn_request(const TurnRequest& req);

// Paths compared component by component, without looking at the disk: repeated separators, a
// trailing separator and "." components do not matter.
bool same_path(std::string_view a, std::string_view b);

}  // namespace brindlex
