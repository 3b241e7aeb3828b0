// The two entry filters the project walks use: one decides both what a walk yields and which
// folders it enters.
#pragma once

#include <string>
#include <vector>

#include "fs/walker.h"

namespace brindlex {

// The deployment scan's walk: folders only, never hidden, skip-listed or non-UTF-8 ones.
bool deploy_walk_filter(const WalkEntry& entry);

// Every walk of one file-index request: no `.git` (any case) or `.DS_Store`, no skip-listed
// folder, no folder that is itself one of the request's walk roots (it has a walk of its own).
bool index_walk_filter(const WalkEntry& entry, const std::vector<std::string>& walk_roots);

}  // namespace brindlex
