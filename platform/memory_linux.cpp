// glibc's allocator: malloc_trim returns free pages from the middle of every arena too, not only
// the heap's top.
#include "platform/memory.h"

#include <malloc.h>

namespace brindlex::platform {

void release_freed_memory() { ::malloc_trim(0); }

}  // namespace brindlex::platform
