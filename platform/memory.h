// Handing memory the process has freed back to the system.
#pragma once

namespace brindlex::platform {

// Returns the whole free pages inside the C heap (every allocator arena) to the system. Memory a
// burst of work allocated and freed (start-up's font listing, the decompressed page and scripts)
// otherwise stays counted against the process wherever a live block sits above it. Takes a few
// milliseconds; call it when such a burst has ended, not on a schedule.
void release_freed_memory();

}  // namespace brindlex::platform
